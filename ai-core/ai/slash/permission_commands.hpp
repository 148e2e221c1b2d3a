// The slash commands that change what the agent may do in the session: plan-first mode, the
// Permission Auto mode of the project, tool grants (this turn, this session, long-term), the list
// of long-term grants and the session's authorisation to delegate. Each takes the session
// (borrowed for the call, on the thread that owns it), the command's payload and the remote source
// (absent for local callers) and answers the reply text; refusals come before any store is read
// or written.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ai/slash/slash_command.hpp"
#include "ai/slash/slash_services.hpp"

namespace zelt::session {
struct Session;
}

namespace zelt::slash {

using RemoteSource = std::optional<std::string_view>;

// The refusals of a grant and of a mode change from a remote chat.
inline constexpr std::string_view kRemoteGrantRefusal = "远程渠道不支持工具授权；请由本地主 Agent 在桌面端操作。";
inline constexpr std::string_view kRemoteModeRefusal = "⚠️ 远程会话不能修改 Permission Auto；请在桌面或本地切换。";

// Whether plan mode is in force: no scheduled task run, and plan-first configured or asked for
// this message. Every front end shows this rule.
bool effective_plan_mode(const session::Session& session);

// The Permission Auto status of the session: the current project's mode, the project it is bound
// to, and the line "审计: " with the permission audit file and a line break.
std::string permission_auto_status_text(const session::Session& session);

// "On" and "Off" change the session's flags and write only `plan_first_enabled` into the global
// configuration file (the session's configuration also holds the project overlay and the run's
// model, which must not reach that file); a failed save is not reported.
std::string permission_command(session::Session& session, const cmd::PlanMode& command, RemoteSource source,
                               SlashServices& services = slash_services());
std::string permission_command(session::Session& session, const cmd::Mode& command, RemoteSource source,
                               SlashServices& services = slash_services());
// Every name in the replies is the tool's consolidated name.
std::string permission_command(session::Session& session, const cmd::AllowTool& command, RemoteSource source,
                               SlashServices& services = slash_services());
std::string permission_command(session::Session& session, const cmd::RevokeTool& command, RemoteSource source,
                               SlashServices& services = slash_services());
std::string permission_command(session::Session& session, const cmd::ToolGrants& command, RemoteSource source,
                               SlashServices& services = slash_services());
std::string permission_command(session::Session& session, const cmd::SetDelegation& command, RemoteSource source,
                               SlashServices& services = slash_services());
std::string permission_command(session::Session& session, const cmd::DelegationStatus& command, RemoteSource source,
                               SlashServices& services = slash_services());

}  // namespace zelt::slash
