#include "ai/secret_guard/log_hooks.hpp"

#include "ai/secret_guard/guard_log.hpp"
#include "ai/secret_guard/secret_redaction.hpp"
#include "ai/secret_guard/shell_secret_scan.hpp"
#include "log/secret_hooks.hpp"

namespace zelt::secret_guard {

void install_secret_guard_log_hooks() {
  log::SecretGuardHooks hooks;
  // A failure escapes to the log, which then writes its placeholder instead of the line.
  hooks.redact_secrets_in_text = [](std::string_view text) {
    LogHookScope inside_the_log;
    return redact_secrets_in_text(text);
  };
  hooks.scan_shell_command_secrets = [](std::string_view text) {
    LogHookScope inside_the_log;
    try {
      scan_shell_command_secrets(text);
    } catch (...) {
      // Registration failed (out of memory); the redaction that follows still masks what the
      // vault knows, and the log must go on.
    }
  };
  log::install_secret_guard_hooks(std::move(hooks));
}

}  // namespace zelt::secret_guard
