// "/skill": the skill catalogue, loading one skill, pinning, archiving, statistics, rescanning the
// skill folders and installing a skill, typed wherever a user chats. With a session the catalogue
// and the loaded skills are the session's; without one each call loads the configuration and the
// catalogue of its project root afresh.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ai/slash/slash_command.hpp"

namespace zelt::session {
struct Session;
}

namespace zelt::slash {

// The refusal of installing skills, plugins or workflows where the request may come from a remote
// chat: installing fetches and runs outside code.
inline constexpr std::string_view kRemoteInstall = "⚠️ 远程会话不能安装技能、插件或工作流；请在桌面或本地操作。";

// The reply without a session, Chinese unless `english`. Installing goes to the installer of
// slash_services(); the callers keep remote chats away from it.
std::string run_skill_command(const SkillCommand& command, bool english);

// run_skill_command with the catalogue of `project_root` (none: the global catalogue only) in
// place of the configured one.
std::string run_skill_command_for_root(const SkillCommand& command, bool english,
                                       const std::optional<std::string>& project_root);

// The reply inside `session`: listing, loading and rescanning use the session's catalogue and
// loaded skills; pinning, unpinning, archiving and statistics are run_skill_command's. The
// thread that owns the session.
std::string session_skill_command(session::Session& session, const SkillCommand& command);

}  // namespace zelt::slash
