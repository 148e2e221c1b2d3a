// The `org` subtree of the command line: the organisation subcommands with their options, and
// the record they parse into, handed to the organisation commands.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "agent/cli/command_parser.hpp"
#include "agent/cli/command_spec.hpp"
#include "base/error.hpp"

namespace zelt::cli {

struct OrgCommand {
  struct List {
    std::optional<std::filesystem::path> project;
    bool json = false;
  };
  struct Show {
    std::string id;
    std::optional<std::filesystem::path> project;
    bool json = false;
  };
  struct Progress {
    std::string id;
    std::optional<std::filesystem::path> project;
    bool json = false;
  };
  struct Create {
    std::string id;
    std::string name;
    std::optional<std::string> template_;  // the option `--template`; `template` is a C++ keyword
    std::optional<std::string> members;
    std::optional<std::string> coordinator;
    std::optional<std::filesystem::path> project;
    bool json = false;
  };
  struct Update {
    std::string id;
    std::optional<std::string> name;
    std::optional<std::string> members;
    std::optional<std::string> coordinator;
    bool force = false;
    std::optional<std::filesystem::path> project;
    bool json = false;
  };
  struct SecondmateProbe {
    std::string org;
    std::string secondmate_id;
    std::optional<std::filesystem::path> project;
    bool json = false;
  };
  struct Delete {
    std::string id;
    bool force = false;
    bool yes = false;
    std::optional<std::filesystem::path> project;
    bool json = false;
  };
  std::variant<List, Show, Progress, Create, Update, SecondmateProbe, Delete> command;
};

// Adds the subcommands list, show, progress, create, update, secondmate-probe and delete, in this
// order and with their options, to `org`, and returns it. Cannot fail.
CommandSpec build_org_command(CommandSpec org);

// Reads the parsed values of the `org` command into its record. Fails with the conversion texts
// of the command line when no subcommand, an unknown one or a missing value is found.
Result<OrgCommand> parse_org_command(const ParsedCommand& org);

}  // namespace zelt::cli
