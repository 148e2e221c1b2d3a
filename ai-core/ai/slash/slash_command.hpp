// What a typed chat line means when it is a command: `SlashCommand`, one value per command with
// its arguments already split, defaulted and checked, and the pure parser every chat front end
// (terminal, IDE and web chats, remote bots) runs on a line before it may become a chat turn.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ai/permissions/permission_auto_mode.hpp"

namespace zelt::slash {

// ---- payloads of the simple commands -------------------------------------------------------

struct OrgShow { bool operator==(const OrgShow&) const = default; };
struct OrgBind { std::string org_id; bool operator==(const OrgBind&) const = default; };
struct OrgUnbind { bool operator==(const OrgUnbind&) const = default; };
using OrgArgument = std::variant<OrgShow, OrgBind, OrgUnbind>;

// The "/room" argument: the room's status, its last `count` (1..50) log lines, its roles, or a
// ready error text for the user.
struct RoomStatus { bool operator==(const RoomStatus&) const = default; };
struct RoomLog { std::size_t count = 20; bool operator==(const RoomLog&) const = default; };
struct RoomRoles { bool operator==(const RoomRoles&) const = default; };
struct RoomError { std::string message; bool operator==(const RoomError&) const = default; };
using RoomCommand = std::variant<RoomStatus, RoomLog, RoomRoles, RoomError>;

enum class DreamingAction { Status, Sweep, Promote };
enum class PlanAction { Show, Approve, Reject };
enum class PlanModeSetting { On, Off, Status };
enum class McpAction { List, Reload };

struct ModeShow { bool operator==(const ModeShow&) const = default; };
struct ModeSet { permissions::PermissionAutoMode mode; bool operator==(const ModeSet&) const = default; };
struct ModeUnknown { std::string text; bool operator==(const ModeUnknown&) const = default; };
using ModeArgument = std::variant<ModeShow, ModeSet, ModeUnknown>;

struct ContextSummary { std::optional<std::uint64_t> index; bool operator==(const ContextSummary&) const = default; };
struct ContextOverview { bool operator==(const ContextOverview&) const = default; };
struct ContextDecisions { bool operator==(const ContextDecisions&) const = default; };
using ContextView = std::variant<ContextSummary, ContextOverview, ContextDecisions>;

// The argument a command was typed without; numbered as the pending-argument store keeps them.
enum class MissingArgumentKind : std::uint8_t { AgentId = 0, TopicTitle = 1, SteerText = 2, SearchQuery = 3, ToolsSubcommand = 4 };

// ---- payloads of the commands with a sub-grammar -------------------------------------------

struct TeamCreate {
  std::string id;
  std::string name;
  std::string template_name;  // empty when not given
  std::vector<std::string> members;
  std::string coordinator;  // empty when not given
  bool operator==(const TeamCreate&) const = default;
};
struct TeamUpdate {
  std::string id;
  std::optional<std::string> name;
  std::optional<std::vector<std::string>> members;
  std::optional<std::string> coordinator;
  bool force = false;
  bool operator==(const TeamUpdate&) const = default;
};
struct TeamList { bool operator==(const TeamList&) const = default; };
struct TeamShow { std::string id; bool operator==(const TeamShow&) const = default; };
struct TeamDelete {
  std::string id;
  bool yes = false;
  bool force = false;
  bool operator==(const TeamDelete&) const = default;
};
struct TeamUse { std::string id; bool operator==(const TeamUse&) const = default; };
struct TeamOff { bool operator==(const TeamOff&) const = default; };
// An argument error; `message` is shown to the user as it is.
struct TeamInvalid { std::string message; bool operator==(const TeamInvalid&) const = default; };
using TeamAction = std::variant<TeamList, TeamShow, TeamCreate, TeamUpdate, TeamDelete, TeamUse, TeamOff, TeamInvalid>;

struct WorkflowList { bool operator==(const WorkflowList&) const = default; };
struct WorkflowInstall { std::string source; bool operator==(const WorkflowInstall&) const = default; };
struct WorkflowSync { bool operator==(const WorkflowSync&) const = default; };
struct WorkflowRetry { std::string node_id; bool operator==(const WorkflowRetry&) const = default; };
struct WorkflowDrafts { bool operator==(const WorkflowDrafts&) const = default; };
struct WorkflowShow { std::string id; bool operator==(const WorkflowShow&) const = default; };
struct WorkflowApprove {
  std::string id;
  bool confirm = false;
  bool enable = false;
  bool overwrite = false;
  bool operator==(const WorkflowApprove&) const = default;
};
struct WorkflowReject {
  std::string id;
  std::string reason;  // empty when none
  bool operator==(const WorkflowReject&) const = default;
};
using WorkflowCommand = std::variant<WorkflowList, WorkflowInstall, WorkflowSync, WorkflowRetry, WorkflowDrafts,
                                     WorkflowShow, WorkflowApprove, WorkflowReject>;

struct SkillList { bool operator==(const SkillList&) const = default; };
struct SkillLoad { std::string name; bool operator==(const SkillLoad&) const = default; };
struct SkillPin { std::string name; bool operator==(const SkillPin&) const = default; };
struct SkillUnpin { std::string name; bool operator==(const SkillUnpin&) const = default; };
struct SkillArchive { bool operator==(const SkillArchive&) const = default; };
struct SkillStats { bool operator==(const SkillStats&) const = default; };
struct SkillRescan { bool operator==(const SkillRescan&) const = default; };
struct SkillInstall {
  std::string source;
  bool force = false;
  bool operator==(const SkillInstall&) const = default;
};
using SkillCommand = std::variant<SkillList, SkillLoad, SkillPin, SkillUnpin, SkillArchive, SkillStats, SkillRescan,
                                  SkillInstall>;

struct ToolsReload { bool operator==(const ToolsReload&) const = default; };
struct ToolsMarket { bool operator==(const ToolsMarket&) const = default; };
struct ToolsInstall { std::string plugin_id; bool operator==(const ToolsInstall&) const = default; };
using ToolsCommand = std::variant<ToolsReload, ToolsMarket, ToolsInstall>;

struct CheckpointList { bool operator==(const CheckpointList&) const = default; };
struct CheckpointCreate { std::string label; bool operator==(const CheckpointCreate&) const = default; };
struct CheckpointPreview { std::string id; bool operator==(const CheckpointPreview&) const = default; };
struct CheckpointUnknown { std::string text; bool operator==(const CheckpointUnknown&) const = default; };
using CheckpointAction = std::variant<CheckpointList, CheckpointCreate, CheckpointPreview, CheckpointUnknown>;

struct PairList { bool operator==(const PairList&) const = default; };
struct PairApprove { std::string text; bool operator==(const PairApprove&) const = default; };
struct PairReject { std::string text; bool operator==(const PairReject&) const = default; };
struct PairRevoke { std::string text; bool operator==(const PairRevoke&) const = default; };
using PairCommand = std::variant<PairList, PairApprove, PairReject, PairRevoke>;

// ---- the commands --------------------------------------------------------------------------

namespace cmd {
struct Start { bool operator==(const Start&) const = default; };
struct Help { bool operator==(const Help&) const = default; };
struct Status { bool operator==(const Status&) const = default; };
struct SwitchAgent { std::string agent_id; bool operator==(const SwitchAgent&) const = default; };
struct ListAgents { bool operator==(const ListAgents&) const = default; };
struct Org { OrgArgument argument; bool operator==(const Org&) const = default; };
struct Team { TeamAction action; bool operator==(const Team&) const = default; };
struct Room { RoomCommand command; bool operator==(const Room&) const = default; };
struct Clear { bool operator==(const Clear&) const = default; };
struct NewTopic { std::string title; bool operator==(const NewTopic&) const = default; };
struct DeleteTopic { std::optional<std::string> topic_id; bool operator==(const DeleteTopic&) const = default; };
struct Abort { bool operator==(const Abort&) const = default; };
struct Compress { bool operator==(const Compress&) const = default; };
struct Compact { bool operator==(const Compact&) const = default; };
struct Dreaming { DreamingAction action; bool operator==(const Dreaming&) const = default; };
struct Plan { PlanAction action; bool operator==(const Plan&) const = default; };
struct PlanMode { PlanModeSetting setting; bool operator==(const PlanMode&) const = default; };
struct Mcp { McpAction action; bool operator==(const Mcp&) const = default; };
struct Pair { PairCommand command; bool operator==(const Pair&) const = default; };
struct Skills { SkillCommand command; bool operator==(const Skills&) const = default; };
struct Tools { ToolsCommand command; bool operator==(const Tools&) const = default; };
struct AllowTool {
  std::string tool;         // empty when none was typed
  std::string scope = "once";
  bool operator==(const AllowTool&) const = default;
};
struct RevokeTool { std::string tool; bool operator==(const RevokeTool&) const = default; };
struct ToolGrants { bool operator==(const ToolGrants&) const = default; };
struct Workflow { WorkflowCommand command; bool operator==(const Workflow&) const = default; };
struct Steer { std::string text; bool operator==(const Steer&) const = default; };
struct Config { bool operator==(const Config&) const = default; };
struct Search { std::string query; bool operator==(const Search&) const = default; };
struct Checkpoint { CheckpointAction action; bool operator==(const Checkpoint&) const = default; };
struct Mode { ModeArgument argument; bool operator==(const Mode&) const = default; };
struct Resume { std::optional<std::string> argument; bool operator==(const Resume&) const = default; };
struct Fork { std::optional<std::string> argument; bool operator==(const Fork&) const = default; };
struct JournalCleanup { bool confirm = false; bool operator==(const JournalCleanup&) const = default; };
struct Context { ContextView view; bool operator==(const Context&) const = default; };
struct Cost { bool operator==(const Cost&) const = default; };
struct Continue { bool operator==(const Continue&) const = default; };
struct Topics { bool operator==(const Topics&) const = default; };
struct SetDelegation { bool allowed = false; bool operator==(const SetDelegation&) const = default; };
struct DelegationStatus { bool operator==(const DelegationStatus&) const = default; };
struct MissingArgument { MissingArgumentKind kind; bool operator==(const MissingArgument&) const = default; };
}  // namespace cmd

// The 40 commands, in this order (the executor dispatches on it). The value owns all its parts;
// every text is trimmed of Unicode white space.
using SlashCommand =
    std::variant<cmd::Start, cmd::Help, cmd::Status, cmd::SwitchAgent, cmd::ListAgents, cmd::Org, cmd::Team, cmd::Room,
                 cmd::Clear, cmd::NewTopic, cmd::DeleteTopic, cmd::Abort, cmd::Compress, cmd::Compact, cmd::Dreaming,
                 cmd::Plan, cmd::PlanMode, cmd::Mcp, cmd::Pair, cmd::Skills, cmd::Tools, cmd::AllowTool,
                 cmd::RevokeTool, cmd::ToolGrants, cmd::Workflow, cmd::Steer, cmd::Config, cmd::Search,
                 cmd::Checkpoint, cmd::Mode, cmd::Resume, cmd::Fork, cmd::JournalCleanup, cmd::Context, cmd::Cost,
                 cmd::Continue, cmd::Topics, cmd::SetDelegation, cmd::DelegationStatus, cmd::MissingArgument>;
static_assert(std::variant_size_v<SlashCommand> == 40);

// The line as the grammar sees it: trimmed of Unicode white space, and with a bot mention after
// an ASCII command name dropped ("/status@helper_bot" is "/status", "/steer@b  go" is
// "/steer go"). Pure.
std::string normalize_slash_line(std::string_view line);

// The command `line` is, or nothing when it is chat. Pure and total: never fails, reads and
// writes no state, logs nothing; argument errors are carried inside the value.
std::optional<SlashCommand> parse_slash_command(std::string_view line);

// The "/room" argument (already trimmed): empty is the status; the first word in ASCII lower case
// chooses "status"/"状态", "roles"/"角色" or "log"/"日志" with an optional count (1..50, 20 by
// default); any other word gives the error text naming it.
RoomCommand parse_room_command(std::string_view argument);

// The sub-grammars of the multi-token commands; `argument` is the rest of the line after the
// command word, trimmed.
TeamAction parse_team_action(std::string_view argument);
WorkflowCommand parse_workflow_command(std::string_view argument);
SkillCommand parse_skill_command(std::string_view argument);
std::optional<ToolsCommand> parse_tools_command(std::string_view argument);
CheckpointAction parse_checkpoint_action(std::string_view argument);
PairCommand parse_pair_command(std::string_view argument);
cmd::AllowTool parse_allow_tool(std::string_view argument);

}  // namespace zelt::slash
