// The command shell that runs a command line as the system writes it (operators, pipes,
// redirections and variable references interpreted by the shell itself).
#pragma once

#include <string>

namespace zelt::platform {

struct CommandShell {
  std::string program;      // full path of the shell
  std::string line_switch;  // the argument after which the shell takes one command line
};

// The system's command shell. On Linux: /bin/sh with "-c".
CommandShell command_shell();

}  // namespace zelt::platform
