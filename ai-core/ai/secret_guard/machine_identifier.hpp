// The identifier of this machine's operating-system installation: a text that stays the same
// across restarts and differs between machines. The machine-bound key is derived from it.
#pragma once

#include <string>

#include "base/error.hpp"

namespace zelt::secret_guard {

// The trimmed content of /etc/machine-id, else of /var/lib/dbus/machine-id. Fails when neither
// can be read or both are blank.
Result<std::string> machine_identifier();

}  // namespace zelt::secret_guard
