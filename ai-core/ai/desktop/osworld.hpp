// The client side of a virtual machine's OSWorld desktop endpoint: a small HTTP service that
// reports the screen size and platform, returns screenshots and runs Python code. Configuration
// and its checks, the read operations the `computer` tool offers (`status`, `screenshot`), and
// running one desktop action as a pyautogui script through `/run_python`.
//
// A client is built afresh for every `computer` call and dropped at its end; all calls block,
// each bounded by the configured time-out, and redirects are never followed. Any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ai/desktop/desktop_action.hpp"
#include "base/error.hpp"
#include "base/http/http_client.hpp"

namespace zelt::desktop {

inline constexpr std::string_view kOsworldEndpointVar = "ZELT_OSWORLD_ENDPOINT";
inline constexpr std::string_view kOsworldTimeoutVar = "ZELT_OSWORLD_TIMEOUT_SECS";
// The largest screenshot body read; one byte more is refused.
inline constexpr std::size_t kOsworldScreenshotLimit = 32u * 1024 * 1024;

struct OsworldClient {
  // The configured endpoint, trimmed and without trailing "/"; request paths are appended to it.
  std::string base;
  std::chrono::seconds timeout{30};
  std::shared_ptr<const http::HttpClient> http;
};

// The request time-out from the variable's text: an unsigned decimal (an optional leading "+",
// no blanks) clamped to 1..=300; 30 when absent or unparsable.
std::uint64_t osworld_timeout_seconds(std::optional<std::string_view> text);

Result<OsworldClient> osworld_client_from_env();
Result<OsworldClient> new_osworld_client(std::string_view endpoint, std::uint64_t seconds);

// (width, height) from POST /screen_size, each accepted in 1..=16384.
Result<std::pair<std::uint32_t, std::uint32_t>> osworld_screen_size(const OsworldClient& client);

// GET /screenshot, normalised to 1920 x 1080 and stored as a new PNG under the temporary
// folder's `pelora-osworld`; the path of that file.
Result<std::filesystem::path> fetch_osworld_screenshot(const OsworldClient& client);

// The `computer` sub-actions `screenshot` and `status`: their result texts.
Result<std::string> osworld_screenshot(const OsworldClient& client);
Result<std::string> osworld_status(const OsworldClient& client);

// Validates, maps to the VM's screen and runs one action; the result text.
Result<std::string> osworld_execute(const OsworldClient& client, const OsworldAction& action);

// The script that runs an (already mapped) action, lines joined by line feeds with one more at
// the end.
std::string pyautogui_script(const OsworldAction& mapped);

// The Python source form of a text between double quotes.
std::string python_string_literal(std::string_view text);

}  // namespace zelt::desktop
