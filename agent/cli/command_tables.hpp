// The tables of the top-level subcommands, one file per group, each declaring its commands
// beside the reader that turns a parsed command into its record variant.
#pragma once

#include <vector>

#include "agent/cli/cli.hpp"
#include "agent/cli/command_parser.hpp"
#include "agent/cli/command_spec.hpp"
#include "base/error.hpp"

namespace zelt::cli {

struct TopLevelCommand {
  CommandSpec command;
  Result<CliCommand> (*read)(const ParsedCommand&);
};

// In the order of the tree.
std::vector<TopLevelCommand> service_commands();   // serve, install, uninstall, status
std::vector<TopLevelCommand> chat_commands();      // ai, org, sessions, resume
std::vector<TopLevelCommand> config_commands();    // config, memory, init
std::vector<TopLevelCommand> probe_commands();     // info, ping, doctor, account
std::vector<TopLevelCommand> remote_commands();    // pair, channels, skills, tools, conversations
std::vector<TopLevelCommand> admin_commands();     // tasks, update, self-update, env, open, keys
std::vector<TopLevelCommand> control_commands();   // panel, stop, restart, quit-gui, quit, logs

// A command without options or subcommands.
CommandSpec plain_command(std::string name, std::string about);

}  // namespace zelt::cli
