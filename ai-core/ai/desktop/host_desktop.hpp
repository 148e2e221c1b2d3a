// The `computer` tool's host backend: actions injected into the user's own desktop through the
// platform's input service, screenshots from the screen capture. It drives the real mouse and
// keyboard, so every operation is refused unless ZELT_HOST_DESKTOP is on (read afresh on each
// call); ZELT_HOST_DESKTOP_DRY_RUN makes the operations describe what they would do instead.
// The input service is opened for each screen-size read and each action and closed afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "ai/desktop/desktop_action.hpp"
#include "base/error.hpp"
#include "base/platform/desktop_input.hpp"

namespace zelt::desktop {

inline constexpr std::string_view kHostDesktopVar = "ZELT_HOST_DESKTOP";
inline constexpr std::string_view kHostDesktopDryRunVar = "ZELT_HOST_DESKTOP_DRY_RUN";

// On when the variable is set and its value, trimmed and ASCII-lower-cased, is 1, on, yes or true.
bool env_flag(std::string_view name);

Result<std::string> host_status();
Result<std::string> host_screenshot();
Result<std::string> host_execute(const OsworldAction& action);
Result<std::pair<std::int32_t, std::int32_t>> host_screen_size();
// The host key of an official key name; the names without one fail naming the key.
Result<platform::InputKey> host_key_for_name(std::string_view name);
Result<void> host_move_to(platform::DesktopInput& input, double x, double y);

}  // namespace zelt::desktop
