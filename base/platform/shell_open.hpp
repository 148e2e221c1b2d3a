// Opening a file or an address with the application the desktop associates with it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zelt::platform {

struct ShellOpenLaunch {
  std::string program;                 // bare program name, to be resolved on the search path
  std::vector<std::string> arguments;  // the target is exactly one of them, never re-parsed
};

// The program and arguments that open `target` (a path or an address). On Linux: `xdg-open`
// with the target as its single argument.
ShellOpenLaunch shell_open_launch(std::string_view target);

}  // namespace zelt::platform
