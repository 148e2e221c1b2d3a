// The command record of zelt-agent: what the parser hands to the dispatch. One variant per
// top-level subcommand, in the order of the command tree; each field is named after the id of the
// option or positional argument that fills it. Plain values throughout: the record owns its texts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "agent/cli/org_command.hpp"

namespace zelt::cli {

struct Serve {
  std::string bind;
  std::string token;
  std::string admin_token;
  std::optional<std::filesystem::path> tls_cert;
  std::optional<std::filesystem::path> tls_key;
  std::optional<std::filesystem::path> tls_client_ca;
  bool no_tls = false;
  bool no_openai_gateway = false;
  bool detach = false;
};

struct Install {
  std::string bind;
  bool autostart = false;
  bool start = false;
  bool aliases = false;
};

struct Uninstall {};
struct Status {};

struct Ai {
  std::optional<std::string> message;
  bool yes = false;
  std::string agent;
  std::optional<std::string> model;
  std::optional<std::string> resume;
  std::optional<std::string> org;
  bool tui = false;
};

struct Org {
  OrgCommand command;
};

struct Sessions {
  std::string agent;
  bool all = false;
};

struct Resume {
  std::optional<std::string> id;
  std::optional<std::string> message;
  bool yes = false;
  std::string agent;
  std::optional<std::string> model;
  bool tui = false;
};

struct ConfigCommand {
  struct Path {
    bool project = false;
  };
  struct Get {
    std::string key;
    bool project = false;
  };
  struct Set {
    std::string key;
    std::string value;
    bool project = false;
  };
  struct Doctor {};
  struct Init {
    bool project = false;
  };
  std::variant<Path, Get, Set, Doctor, Init> command;
};

struct Config {
  ConfigCommand command;
};

struct MemoryCommand {
  struct Status {};
  struct Dream {
    bool force = false;
  };
  struct Promote {};
  std::variant<Status, Dream, Promote> command;
};

struct Memory {
  MemoryCommand command;
};

struct Init {
  std::optional<std::string> bind;
  std::optional<std::string> token;
  std::optional<std::string> admin_token;
  bool generate_tokens = false;
  bool tls = false;
  bool no_tls = false;
  bool generate_tls = false;
  std::optional<std::filesystem::path> tls_cert;
  std::optional<std::filesystem::path> tls_key;
  bool open = false;
  bool autostart = false;
  bool interactive = false;
  bool no_interactive = false;
};

struct Info {};

struct Ping {
  std::optional<std::string> url;
};

struct Doctor {};

struct AccountCommand {
  struct Login {
    std::string url;
    std::string account;
    std::string token;
  };
  struct Device {
    std::string url;
  };
  struct Managed {
    std::string action;
  };
  struct Logout {
    std::string url;
  };
  std::variant<Login, Device, Managed, Logout> command;
};

struct Account {
  AccountCommand command;
};

struct PairCommand {
  struct Approve {
    std::string id;
  };
  struct ApproveAll {};
  struct Reject {
    std::string id;
  };
  struct Revoke {
    std::string id;
  };
  std::variant<Approve, ApproveAll, Reject, Revoke> command;
};

struct Pair {
  std::optional<PairCommand> command;
};

struct Channels {};

struct SkillsCommand {
  struct List {};
  struct Toggle {
    std::string id;
    bool enable = false;
    bool disable = false;
  };
  struct Delete {
    std::string id;
  };
  std::variant<List, Toggle, Delete> command;
};

struct Skills {
  std::optional<SkillsCommand> command;
};

struct ToolsCommand {
  struct List {
    std::optional<std::string> query;
    std::optional<std::string> tier;
  };
  struct Grants {
    bool json = false;
  };
  struct Grant {
    std::string name;
    bool skip_confirm = false;
    std::optional<std::uint32_t> ttl_days;
  };
  struct Review {
    std::string name;
  };
  struct Expire {
    std::string name;
    std::string value;
  };
  struct Revoke {
    std::string name;
  };
  std::variant<List, Grants, Grant, Review, Expire, Revoke> command;
};

struct Tools {
  std::optional<ToolsCommand> command;
};

struct Conversations {
  std::string agent;
  std::optional<std::string> delete_;  // the option `--delete`; `delete` is a C++ keyword
};

struct TasksCommand {
  struct List {};
  struct Run {
    std::string id;
  };
  struct Toggle {
    std::string id;
    bool enable = false;
    bool disable = false;
  };
  struct Delete {
    std::string id;
  };
  struct History {
    std::string id;
    std::uint64_t limit = 50;
  };
  std::variant<List, Run, Toggle, Delete, History> command;
};

struct Tasks {
  std::optional<TasksCommand> command;
};

struct UpdateCommand {
  struct List {};
  struct Switch {
    std::filesystem::path dir;
  };
  struct SetManifest {
    std::string url;
  };
  struct Status {};
  std::variant<List, Switch, SetManifest, Status> command;
};

struct Update {
  std::optional<UpdateCommand> command;
};

struct SelfUpdate {
  std::string url;
  std::string sha256;
  bool download_only = false;
};

struct Env {};
struct Open {};

struct KeysCommand {
  struct Generate {
    std::optional<std::filesystem::path> dir;
    std::vector<std::string> hosts;
    bool mtls = false;
    bool force = false;
    bool tokens_only = false;
    bool api_token_only = false;
    bool tls_only = false;
  };
  struct Show {};
  std::variant<Generate, Show> command;
};

struct Keys {
  KeysCommand command;
};

struct Panel {
  bool detach = false;
};

struct Stop {};

struct Restart {
  std::optional<std::string> bind;
};

struct QuitGui {};

struct Quit {
  bool gui = true;
  bool serve_only = false;
};

struct Logs {
  bool open = false;
  bool tail = false;
  bool chat = false;
};

using CliCommand =
    std::variant<Serve, Install, Uninstall, Status, Ai, Org, Sessions, Resume, Config, Memory, Init,
                 Info, Ping, Doctor, Account, Pair, Channels, Skills, Tools, Conversations, Tasks,
                 Update, SelfUpdate, Env, Open, Keys, Panel, Stop, Restart, QuitGui, Quit, Logs>;

struct Cli {
  CliCommand command;
};

}  // namespace zelt::cli
