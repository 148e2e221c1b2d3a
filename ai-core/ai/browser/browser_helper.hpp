// The browser helper: a Node.js script (`browser-playwright.mjs`) that drives a browser and
// answers one JSON line per JSON request line on its standard streams. This file finds the
// script and its module folder, decides whether the helper can run (readiness and the status
// report), and owns the one helper process of the agent: started on first use (on the host, or in
// a container when one is configured), shared by every session, exchanges strictly one at a time
// under its lock, restarted once within an exchange after a broken pipe, a silent helper or a
// reply that does not come within the request's bound.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "ai/browser/browser_guard.hpp"
#include "ai/config/browser_settings.hpp"
#include "base/process.hpp"
#include "base/process_command.hpp"

namespace zelt::browser {

inline constexpr std::string_view kHelperScriptName = "browser-playwright.mjs";

// `ZELT_BROWSER_HELPER`, else `helper_script` (each trimmed and taken as written when it names a
// regular file), else the first existing of the usual places, canonical: the working folder's
// "zelt-ai-core/scripts/" and "scripts/" (only when the program itself lies inside the working
// folder, so a cloned project's script is never run), the program's folder's "scripts/", itself,
// "../Resources/scripts/", "Resources/scripts/", and the data folder's "ai/scripts/".
std::optional<std::filesystem::path> locate_helper_script(const config::BrowserSettings& settings);

// Tests: the folder taken as the program's own in the search above (none: the real one).
void set_program_folder_for_testing(std::optional<std::filesystem::path> folder);

// The script folder's "node_modules", else its "../../node_modules" when that holds "playwright".
std::optional<std::filesystem::path> helper_node_modules_dir(const std::filesystem::path& script);

// Whether `node` can load the `playwright` package beside `script`: true without a probe when the
// path holds "mock" (the scripted helpers of tests); the probe's answer is kept for the last path
// probed. A probe that does not end within 30 seconds counts as false.
bool playwright_package_available(const std::filesystem::path& script);

// The gate of every browser operation: a script is found and either the container mode applies or
// node and the package are there.
bool playwright_ready(const config::BrowserSettings& settings);

// The ten-line report of `browser_status`. Never fails.
std::string browser_status(const config::BrowserSettings& settings);

// The running helper: the child, its standard input, its standard output read line by line, and
// the container it runs in (when it does). Its standard error is drained and dropped by a detached
// thread.
struct BrowserHelper {
  base::Process process;
  platform::UniqueFd input;
  platform::UniqueFd output;
  std::string pending;  // bytes read past the last line given out
  std::optional<std::string> container_name;
};

// Reads `pipe` (the helper's error output; owned from here) in 8192-byte chunks until its end and
// drops every byte, then closes it, so the helper never blocks on a full error pipe. A read error
// ends it like the end of the stream, without a word. Blocks until then; run on its own thread.
void drain_pipe_to_end(platform::UniqueFd pipe);

// Starts `command` with its three standard streams piped. Errors: "启动 Playwright 助手失败: …",
// "stdin 不可用", "stdout 不可用".
std::expected<BrowserHelper, std::string> spawn_browser_helper(base::ProcessCommand command,
                                                               std::optional<std::string> container_name);

struct ExchangeOptions {
  // Answers the helper's questions whether the browser may send a request (the check lines
  // below); none refuses every request.
  const BrowserGuard* guard = nullptr;
  // Added to the request's `timeout_ms` (else the settings' `timeout_secs`) to bound the wait for
  // a reply line; past it the helper is closed as for an empty reply.
  std::chrono::milliseconds reply_margin{std::chrono::seconds(15)};
};

// Sends `request` as one line to the helper (starting it when none runs) and gives its reply
// (any JSON value; an object with `ok` false becomes its `error` text, else "Playwright 错误").
// Before its reply the helper may ask about requests of the browser, one line each,
// {"check": url, "id": n}; each is answered on its input with {"check_id": n, "allow": true} or
// {"check_id": n, "allow": false, "error": the refusal} by `options.guard`. Questions the helper
// asked between exchanges are answered by the next one.
std::expected<nlohmann::json, std::string> send_helper_request(const config::BrowserSettings& settings,
                                                               const nlohmann::json& request,
                                                               const ExchangeOptions& options = {});

// Ends the running helper, if any: a close line, a kill, its container removed. The next exchange
// starts a fresh one.
void close_browser_helper();

}  // namespace zelt::browser
