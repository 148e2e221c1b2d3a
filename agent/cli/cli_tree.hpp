// The command tree of zelt-agent and the conversion of a parse result into the command record.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "agent/cli/cli.hpp"
#include "agent/cli/command_parser.hpp"
#include "agent/cli/command_spec.hpp"
#include "agent/core/program_version.hpp"
#include "base/error.hpp"

namespace zelt::cli {

inline constexpr std::string_view kProgramName = "zelt-agent";
inline constexpr std::string_view kProgramVersion = core::kProgramVersion;

// The complete tree: the root "zelt-agent" (version 1.0.20, about "Zelt Agent — AI daemon") and
// its 32 top-level subcommands in record order. Reads the bound environment variables through
// `env`, once.
CommandSpec build_cli_command(const EnvLookup& env = process_environment());

// The command record of a parse result. Fails with "a subcommand is required but one was not
// provided", "the subcommand '{name}' wasn't recognized" or "the following required argument was
// not provided: {id}".
Result<Cli> parse_cli_matches(const ParsedCommand& matches);

// Parses `args` (without the program path) against `root` and converts the result: the record,
// or the exit (help, version, parse or conversion error) to print.
std::variant<Cli, ParseExit> parse_command_line(const CommandSpec& root, std::span<const std::string> args,
                                                const ParseOptions& options);

}  // namespace zelt::cli
