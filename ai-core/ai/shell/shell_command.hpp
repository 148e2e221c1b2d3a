// The process command of a shell line: secret references become environment variables of the
// child (so no value sits in the line, the audit or the display), and the line runs through the
// host's command shell (`/bin/sh -c`, or PowerShell for a `pwsh … -c` line), or, behind an
// execution boundary, through the docker or ssh client with the command as one argument (the
// ssh client then carries the secret values on its standard input).
#pragma once

#include <string_view>

#include "ai/sandbox/execution_boundary.hpp"

namespace zelt::shell {

// The command that runs `bounded` and its standard input (see sandbox::boundary_client_command
// for docker and ssh; empty on the host).
sandbox::ClientCommand build_shell_command(const sandbox::BoundedCommand& bounded);

// A line that runs on the host as it is.
sandbox::ClientCommand build_shell_command(std::string_view line);

}  // namespace zelt::shell
