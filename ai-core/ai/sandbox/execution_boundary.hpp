// The execution boundary of shell commands: where the `task.terminal` settings put a command (on
// this machine, in a throw-away Docker container or on another host over ssh) and what they
// refuse when they demand more isolation than there is. The result keeps two forms apart: the
// line that is shown, audited and kept in records, and the pieces from which the container or
// ssh client is started with an argument list, the command one argument, so that nothing of the
// command is read by the host's shell. Log target "ai.terminal". Any thread.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ai/config/terminal_backend_settings.hpp"
#include "base/process_command.hpp"

namespace zelt::sandbox {

enum class BoundaryKind {
  Host,       // the host's command shell runs `script`
  Container,  // docker runs `script` under the image's bash -lc
  Ssh,        // the remote login shell runs `script` under bash -lc
};

struct BoundedCommand {
  BoundaryKind kind = BoundaryKind::Host;
  // What is shown, audited and kept: the command itself on the host, the docker or ssh line
  // otherwise.
  std::string line;
  // The command as the shell at the end runs it (for ssh with the `cd` to the remote folder).
  std::string script;
  // Container: docker's arguments before the image ("run", "--rm", ...), each one argument;
  // ssh: its options before the target.
  std::vector<std::string> options;
  // The image, or the ssh target.
  std::string target;

  bool operator==(const BoundedCommand&) const = default;
};

// A command that runs on the host as it is.
BoundedCommand host_command(std::string command);


// Backslashes doubled, then each double quote preceded by a backslash, all in double quotes.
std::string double_quote_for_shell(std::string_view text);

// Wraps `command` for the boundary the settings ask for, or returns the refusal text. A working
// folder is mounted read-write at /workspace in a container (made absolute and canonical first
// when it can be); ssh does not use it. The first fall-back to the bare host under
// `os_sandbox = auto` logs one WARN per process.
std::expected<BoundedCommand, std::string> apply_execution_boundary(const config::TerminalBackendSettings& settings,
                                                                    std::string_view command,
                                                                    const std::optional<std::string>& working_folder);

// The line added to a container run's result when docker could not reach its daemon (exit 125
// and docker's "Cannot connect to the Docker daemon"): the command never ran, and the line names
// the setting that put it in a container and how to run it on the host instead. Nothing for any
// other result.
std::optional<std::string> docker_daemon_down_hint(const config::TerminalBackendSettings& settings,
                                                   std::string_view result);

// A client process and what it reads on its standard input before that is closed; an empty
// input means the null device.
struct ClientCommand {
  base::ProcessCommand command;
  std::string input;
};

// The docker or ssh client that runs `bounded` (not for Host). `secrets` are (variable name,
// value) pairs the script refers to, and no value ever sits in an argument vector, where any
// user of the machine can read it: docker gets `-e NAME` for each and the values in its own
// environment; a remote shell has no such variables, so the remote script starts by reading them
// from its standard input, which carries each value followed by a NUL byte (a NUL inside a value,
// which no shell variable can hold, is dropped). Docker is the one found on PATH (see
// docker_probe.hpp), else the name as hidden_command resolves it. kCreateNoWindow.
ClientCommand boundary_client_command(const BoundedCommand& bounded,
                                      std::span<const std::pair<std::string, std::string>> secrets = {});

}  // namespace zelt::sandbox
