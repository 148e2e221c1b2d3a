// `zelt-agent org`: a project's agent teams from the terminal, without a server. Lists, shows,
// creates, updates and deletes teams and probes a registered secondmate, printing Chinese text for
// people or, with `--json`, pretty JSON for scripts. Changes are journalled with the source "cli".
// Main thread.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "ai/agent_org/teams/team_views.hpp"

namespace zelt::commands {

// The parsed `org` command, one variant per subcommand; each field is the argument of its name.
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

// Carries out `command` and gives everything it prints on standard output (each line ends with a
// line break), or the failure, in which case nothing is printed there. The project folder is
// `--project`, else the current folder, made canonical ("无法确定当前目录: {}", "项目目录不存在: {}",
// "无法解析项目目录 {}: {}"); a deletion without `--yes` fails before it is looked at.
std::expected<std::string, agent_org::TeamOpError> org_command_output(const OrgCommand& command);

// org_command_output written to standard output. The caller prints a failure's message on
// standard error and ends the process with the kind's number plus one.
std::expected<void, agent_org::TeamOpError> run_org_command(const OrgCommand& command);

}  // namespace zelt::commands
