#include "log/panic_hook.hpp"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "base/platform/message_box.hpp"
#include "base/time.hpp"
#include "log/log.hpp"
#include "log/rotation.hpp"

namespace zelt::log {
namespace {

struct Hooks {
  std::mutex mu;
  std::shared_ptr<const FailureHook> failure;                               // guarded by mu
  std::shared_ptr<const std::function<void(std::string_view)>> incidents;  // guarded by mu
  std::once_flag terminate_installed;
};

Hooks& hooks() {
  static Hooks* h = new Hooks();  // never destroyed: a thread may fail while the process exits
  return *h;
}

void run_failure_hook(std::string_view payload, const std::optional<FailureLocation>& location) {
  std::shared_ptr<const FailureHook> hook;
  {
    std::lock_guard lock(hooks().mu);
    hook = hooks().failure;
  }
  if (hook && *hook) {
    (*hook)(payload, location);
    return;
  }
  write_error_line(fmt::format("zelt-agent: {}\n", failure_message(payload, location)));
}

thread_local bool t_in_terminate = false;

[[noreturn]] void on_terminate() noexcept {
  // A failure inside the hook itself ends the process at once.
  if (t_in_terminate) std::_Exit(kFailureExitCode);
  t_in_terminate = true;
  // Threads that fail together are reported one at a time; the first to finish ends the process.
  static std::mutex* serial = new std::mutex();
  serial->lock();
  try {
    run_failure_hook(failure_payload_text(std::current_exception()), std::nullopt);
  } catch (...) {
  }
  std::_Exit(kFailureExitCode);
}

}  // namespace

FailureLocation FailureLocation::from(const std::source_location& where) {
  return FailureLocation{.file = where.file_name(), .line = where.line()};
}

std::string failure_payload_text(std::exception_ptr payload) {
  if (!payload) return std::string(kUnknownFailurePayload);
  // The base library names a non-text payload in its own words; this hook uses its own.
  std::string text = base::panic_payload_text(payload);
  if (text == base::kUnknownPanicPayloadText) return std::string(kUnknownFailurePayload);
  return text;
}

std::string failure_message(std::string_view payload_text,
                            const std::optional<FailureLocation>& location) {
  if (!location) return fmt::format("{}\n@ unknown", payload_text);
  return fmt::format("{}\n@ {}:{}", payload_text, location->file, location->line);
}

void log_panic_hook(std::string_view payload_text, const std::optional<FailureLocation>& location) {
  const std::string message = failure_message(payload_text, location);
  write_log_line(Level::Error, "panic", message);
  std::shared_ptr<const std::function<void(std::string_view)>> recorder;
  {
    std::lock_guard lock(hooks().mu);
    recorder = hooks().incidents;
  }
  if (recorder && *recorder) (*recorder)(message);
  platform::show_message_box(kFailureCaption, message, platform::MessageBoxKind::Error);
}

void set_failure_hook(FailureHook hook) {
  {
    std::lock_guard lock(hooks().mu);
    hooks().failure = std::make_shared<const FailureHook>(std::move(hook));
  }
  std::call_once(hooks().terminate_installed, [] { std::set_terminate(on_terminate); });
}

void install_log_panic_hook() { set_failure_hook(log_panic_hook); }

void report_thread_failure(std::exception_ptr payload, const std::source_location& where) {
  run_failure_hook(failure_payload_text(payload), FailureLocation::from(where));
}

void set_incident_recorder(std::function<void(std::string_view message)> recorder) {
  std::lock_guard lock(hooks().mu);
  hooks().incidents =
      std::make_shared<const std::function<void(std::string_view)>>(std::move(recorder));
}

}  // namespace zelt::log
