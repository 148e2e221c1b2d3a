#include "agent/cli/cli_tree.hpp"

#include "agent/cli/command_tables.hpp"

namespace zelt::cli {

namespace {

std::vector<TopLevelCommand> all_commands() {
  std::vector<TopLevelCommand> all;
  for (auto group : {service_commands, chat_commands, config_commands, probe_commands,
                     remote_commands, admin_commands, control_commands}) {
    for (auto& c : group()) all.push_back(std::move(c));
  }
  return all;
}

}  // namespace

CommandSpec plain_command(std::string name, std::string about) {
  return {.name = std::move(name), .about = std::move(about)};
}

CommandSpec build_cli_command(const EnvLookup& env) {
  CommandSpec root{
      .name = std::string(kProgramName),
      .about = "Zelt Agent — AI daemon",
      .subcommand_rule = SubcommandRule::kRequired,
      .version = std::string(kProgramVersion),
  };
  for (auto& c : all_commands()) root.subcommands.push_back(std::move(c.command));
  bind_environment(root, env);
  return root;
}

Result<Cli> parse_cli_matches(const ParsedCommand& matches) {
  if (!matches.subcommand) return std::unexpected(Error("a subcommand is required but one was not provided"));
  const std::string& chosen = matches.subcommand->name;
  // The readers only; the environment plays no part in the conversion.
  static const std::vector<TopLevelCommand> commands = all_commands();
  for (const auto& c : commands) {
    if (c.command.name != chosen) continue;
    auto command = c.read(*matches.subcommand);
    if (!command) return std::unexpected(command.error());
    return Cli{std::move(*command)};
  }
  return std::unexpected(Error::format("the subcommand '{}' wasn't recognized", chosen));
}

std::variant<Cli, ParseExit> parse_command_line(const CommandSpec& root, std::span<const std::string> args,
                                                const ParseOptions& options) {
  auto outcome = parse_arguments(root, args, options);
  if (auto* exit = std::get_if<ParseExit>(&outcome)) return std::move(*exit);
  auto cli = parse_cli_matches(std::get<ParsedCommand>(outcome));
  if (!cli) return conversion_error(cli.error().message, options.style_stderr);
  return std::move(*cli);
}

}  // namespace zelt::cli
