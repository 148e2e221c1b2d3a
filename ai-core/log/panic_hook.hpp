// The process's failure hook: what happens when a thread fails. In this program a thread fails
// when an exception leaves a thread's function or std::terminate is called for any other reason
// (both end the process, with exit code 101), and when a thread or task runner that catches a
// failure itself reports it with `report_thread_failure` (the process then goes on).
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

namespace zelt::log {

// Where a failure happened.
struct FailureLocation {
  std::string file;
  std::uint32_t line = 0;

  static FailureLocation from(const std::source_location& where);
  bool operator==(const FailureLocation&) const = default;
};

// Stands for a failure payload that is not a text.
inline constexpr std::string_view kUnknownFailurePayload = "unknown panic payload";

// Caption of the message box that reports a failure.
inline constexpr std::string_view kFailureCaption = "Zelt Agent 错误";

// The exit code of a process ended by a failure.
inline constexpr int kFailureExitCode = 101;

// The text of a failure payload: the message of a std::exception, or a thrown const char*,
// std::string or std::string_view; `kUnknownFailurePayload` for anything else and for none.
std::string failure_payload_text(std::exception_ptr payload);

// "<payload>\n@ <file>:<line>", or "<payload>\n@ unknown" without a location.
std::string failure_message(std::string_view payload_text,
                            const std::optional<FailureLocation>& location);

// The failure hook that the log installs: writes `failure_message` at ERROR under the target
// "panic", hands the same message to the incident recorder, and shows it in a message box
// captioned "Zelt Agent 错误" (on Linux a line on standard error, never waiting). Returns when the
// box is closed. Any thread.
void log_panic_hook(std::string_view payload_text, const std::optional<FailureLocation>& location);

// A failure hook: payload text and, when known, location.
using FailureHook =
    std::function<void(std::string_view payload_text, const std::optional<FailureLocation>& location)>;

// Makes `hook` the process's failure hook, replacing any earlier one, and (once per process)
// routes std::terminate through it: the terminate handler runs the hook with the text of the
// exception in flight (none: `kUnknownFailurePayload`) and no location, then ends the process with
// `kFailureExitCode`. Before any hook is installed a failure is written to standard error alone.
void set_failure_hook(FailureHook hook);

// `set_failure_hook(log_panic_hook)`.
void install_log_panic_hook();

// Runs the process's failure hook for a failure that its thread caught (its function is
// finished, the process goes on): `payload` is the caught exception. Any thread.
void report_thread_failure(std::exception_ptr payload,
                           const std::source_location& where = std::source_location::current());

// Receives the message of each failure as an incident for the problem reports. None by default.
// Must not throw. Any thread.
void set_incident_recorder(std::function<void(std::string_view message)> recorder);

}  // namespace zelt::log
