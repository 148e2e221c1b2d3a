#include "base/platform/command_shell.hpp"

namespace zelt::platform {

// /bin/sh is the one shell every Linux system guarantees, at that path, so it needs no lookup.
CommandShell command_shell() { return CommandShell{.program = "/bin/sh", .line_switch = "-c"}; }

}  // namespace zelt::platform
