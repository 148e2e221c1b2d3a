// The frame of the executor: remote rules first, then one body per command. Rows whose bodies
// live with the subsystems that own their stores answer that they are not in this build until
// those bodies are wired in here.
#include "ai/slash/slash_executor.hpp"

#include <fmt/format.h>

#include "ai/session/session.hpp"
#include "ai/slash/checkpoint_command.hpp"
#include "ai/slash/conversation_commands.hpp"
#include "ai/slash/org_command.hpp"
#include "ai/slash/pair_command.hpp"
#include "ai/slash/pending_argument.hpp"
#include "ai/slash/permission_commands.hpp"
#include "ai/slash/plan_review.hpp"
#include "ai/slash/report_commands.hpp"
#include "ai/slash/session_free.hpp"
#include "ai/slash/skill_command.hpp"
#include "ai/slash/slash_catalogue.hpp"
#include "ai/slash/slash_listings.hpp"
#include "ai/slash/team_commands.hpp"
#include "ai/slash/workflow_command.hpp"

namespace zelt::slash {

namespace {

constexpr std::string_view kWords[] = {
    "/start",     "/help",      "/status",     "/agent",   "/agents",   "/org",        "/team",
    "/room",      "/clear",     "/new",        "/delete",  "/abort",    "/compress",   "/compact",
    "/dreaming",  "/plan",      "/planmode",   "/mcp",     "/pair",     "/skill",      "/tools",
    "/allow-tool", "/revoke-tool", "/tool-grants", "/wf",  "/steer",    "/config",     "/search",
    "/checkpoint", "/mode",     "/resume",     "/fork",    "/journal",  "/context",    "/cost",
    "/continue",  "/topics",    "/delegate",   "/delegate", ""};
static_assert(std::size(kWords) == std::variant_size_v<SlashCommand>);

constexpr std::string_view kRemoteResume =
    "⚠️ 远程会话暂不支持 /resume；请用 /continue 继续工作主线，或在桌面/CLI 本地恢复。";
constexpr std::string_view kRemoteFork = "⚠️ 远程会话暂不支持 /fork；请在桌面/CLI 本地操作。";
constexpr std::string_view kRemoteJournal = "⚠️ 远程会话暂不支持 /journal cleanup；请在桌面/CLI 本地操作。";
constexpr std::string_view kRemoteContext = "⚠️ 远程会话暂不支持 /context；请在桌面/CLI 本地操作。";

struct Call {
  session::Session& session;
  std::optional<std::string_view> source;
  bool remote() const { return source.has_value() || session.remote_session; }
};

std::string unavailable(const SlashCommand& command) {
  return fmt::format("命令 `{}` 在此构建中不可用", slash_command_word(command));
}

// The refusal a remote chat gets for `command`, or nothing when it may run. Checked before any
// store is read or written.
std::optional<std::string_view> remote_refusal(const Call& call, const SlashCommand& command) {
  if (!call.remote()) return std::nullopt;
  return std::visit(
      [](const auto& c) -> std::optional<std::string_view> {
        using T = std::decay_t<decltype(c)>;
        // A grant from a remote chat would cover every agent and project: never from there.
        if constexpr (std::is_same_v<T, cmd::AllowTool> || std::is_same_v<T, cmd::RevokeTool>) {
          // The usage answer to an empty tool name comes first.
          if (c.tool.empty()) return std::nullopt;
          return kRemoteGrantRefusal;
        } else if constexpr (std::is_same_v<T, cmd::Mode>) {
          if (std::holds_alternative<ModeSet>(c.argument)) return kRemoteModeRefusal;
        } else if constexpr (std::is_same_v<T, cmd::Resume>) {
          return kRemoteResume;
        } else if constexpr (std::is_same_v<T, cmd::Fork>) {
          return kRemoteFork;
        } else if constexpr (std::is_same_v<T, cmd::JournalCleanup>) {
          return kRemoteJournal;
        } else if constexpr (std::is_same_v<T, cmd::Context>) {
          return kRemoteContext;
        } else if constexpr (std::is_same_v<T, cmd::Skills>) {
          // Installing fetches and runs outside code; "--force" would even skip the review.
          if (std::holds_alternative<SkillInstall>(c.command)) return kRemoteInstall;
        } else if constexpr (std::is_same_v<T, cmd::Tools>) {
          if (std::holds_alternative<ToolsInstall>(c.command)) return kRemoteInstall;
        } else if constexpr (std::is_same_v<T, cmd::Workflow>) {
          if (std::holds_alternative<WorkflowInstall>(c.command)) return kRemoteInstall;
        }
        return std::nullopt;
      },
      command);
}

std::string missing_argument(Call& call, MissingArgumentKind kind) {
  if (call.source && !call.source->empty()) record_pending_argument(*call.source, kind);
  std::string request;
  switch (kind) {
    case MissingArgumentKind::AgentId:
      request = agents_list_text(call.session) + "\n\n请回复要切换的 Agent id（或发送「取消」）。";
      break;
    case MissingArgumentKind::TopicTitle: request = "请回复新话题标题；发送「-」表示无标题（或「取消」）。"; break;
    case MissingArgumentKind::SteerText: request = "请回复纠偏内容（或「取消」）。"; break;
    case MissingArgumentKind::SearchQuery: request = "请回复搜索关键词（或「取消」）。"; break;
    case MissingArgumentKind::ToolsSubcommand:
      request = "请回复工具子命令：\n  reload — 重载插件\n  market — 市场列表\n  install <id> — 安装\n（或「取消」）";
      break;
  }
  return std::string(kForceReplyMarker) + request;
}

}  // namespace

std::string_view slash_command_word(const SlashCommand& command) { return kWords[command.index()]; }

std::string without_channel_markup(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0;;) {
    const std::size_t found = text.find(kForceReplyMarker, at);
    out.append(text.substr(at, found == std::string_view::npos ? std::string_view::npos : found - at));
    if (found == std::string_view::npos) return out;
    at = found + kForceReplyMarker.size();
  }
}

std::string run_slash_command(session::Session& session, SlashCommand command,
                              std::optional<std::string_view> remote_source) {
  Call call{session, remote_source};
  if (const auto refusal = remote_refusal(call, command)) return std::string(*refusal);
  return std::visit(
      [&](auto& c) -> std::string {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, cmd::Start> || std::is_same_v<T, cmd::Help>) {
          return current_slash_help_text();
        } else if constexpr (std::is_same_v<T, cmd::MissingArgument>) {
          return missing_argument(call, c.kind);
        } else if constexpr (std::is_same_v<T, cmd::ListAgents>) {
          return agents_list_text(session);
        } else if constexpr (std::is_same_v<T, cmd::Search>) {
          // Inside a session the search keeps to its agent and project.
          std::optional<std::string_view> root;
          if (session.workspace_root) root = *session.workspace_root;
          return run_search_command(c.query, session.agent_id, root);
        } else if constexpr (requires { conversation_command(session, c); }) {
          return conversation_command(session, c);
        } else if constexpr (requires { permission_command(session, c, remote_source); }) {
          return permission_command(session, c, remote_source);
        } else if constexpr (requires { report_command(session, c, remote_source); }) {
          return report_command(session, c, remote_source);
        } else if constexpr (std::is_same_v<T, cmd::Plan>) {
          return plan_review_text(session, c.action);
        } else if constexpr (std::is_same_v<T, cmd::Tools>) {
          return run_tools_command(c.command);
        } else if constexpr (std::is_same_v<T, cmd::Dreaming>) {
          return run_dreaming_command(session.config, c.action);
        } else if constexpr (std::is_same_v<T, cmd::Pair>) {
          return run_pair_command(c.command);
        } else if constexpr (std::is_same_v<T, cmd::Org>) {
          return org_binding_command_reply(session, c.argument);
        } else if constexpr (std::is_same_v<T, cmd::Team>) {
          return team_command_reply(session, c.action, remote_source);
        } else if constexpr (std::is_same_v<T, cmd::Room>) {
          return room_command_reply(session, c.command, remote_source);
        } else if constexpr (std::is_same_v<T, cmd::Checkpoint>) {
          return checkpoint_command(session, c.action);
        } else if constexpr (std::is_same_v<T, cmd::Skills>) {
          return session_skill_command(session, c.command);
        } else if constexpr (std::is_same_v<T, cmd::Workflow>) {
          return slash_workflow_command(&session, c.command, remote_source);
        } else {
          // Bodies owned by the team and room subsystems are wired in here as they land.
          return unavailable(command);
        }
      },
      command);
}

}  // namespace zelt::slash
