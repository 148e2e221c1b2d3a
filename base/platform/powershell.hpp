// Where PowerShell comes from on this system. Command lines name it the way its home platform
// spells it (pwsh, pwsh.exe, powershell, powershell.exe); the locator turns the name as written
// into the program names to look for, in order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zelt::platform {

// The program names to try for the PowerShell name `written` (already stripped of quotes), best
// first. On Linux only the cross-platform edition exists, installed as `pwsh`: the name as written
// comes first (a `pwsh.exe` can be reachable from Linux, for instance through a Windows
// interoperability folder), then `pwsh`. When none is found, PowerShell is not available and
// starting the command fails with "not found".
std::vector<std::string> powershell_program_names(std::string_view written);

}  // namespace zelt::platform
