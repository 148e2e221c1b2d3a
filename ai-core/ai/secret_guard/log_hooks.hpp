// Wires the secret guard into the log: every log line is first scanned as a command line for
// inline secrets and then redacted (log/secret_hooks.hpp). Call once at start-up, before the
// first line that may carry a secret; later calls replace the functions with the same ones.
#pragma once

namespace zelt::secret_guard {

void install_secret_guard_log_hooks();

}  // namespace zelt::secret_guard
