// The `org` subtree of the command line: the organisation subcommands with their options, and
// the record they parse into, handed to the organisation commands.
#pragma once

#include "agent/cli/command_parser.hpp"
#include "agent/cli/command_spec.hpp"
#include "agent/commands/org_cli.hpp"
#include "base/error.hpp"

namespace zelt::cli {

// The parsed command; its record lives with the organisation commands that run it.
using OrgCommand = commands::OrgCommand;

// Adds the subcommands list, show, progress, create, update, secondmate-probe and delete, in this
// order and with their options, to `org`, and returns it. Cannot fail.
CommandSpec build_org_command(CommandSpec org);

// Reads the parsed values of the `org` command into its record. Fails with the conversion texts
// of the command line when no subcommand, an unknown one or a missing value is found.
Result<OrgCommand> parse_org_command(const ParsedCommand& org);

}  // namespace zelt::cli
