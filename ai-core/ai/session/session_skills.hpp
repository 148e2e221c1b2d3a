// What a session does with skills: loading its registry for the project root, the skill markers
// of the skill tools (load, list, unload, rescan, install, uninstall), the skill sections of each turn's system prompt
// with the tools they open, and the automatic activation for a user's message. On the session's
// driver thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelt::skills {
struct SkillSourceAccess;
}

namespace zelt::session {

struct Session;

struct SkillCounts;

// How the session's skill installations may fetch a remote source: its configuration's
// `web_search.fetch_ssrf_allowlist` and the installer's bounds.
skills::SkillSourceAccess session_skill_access(const Session& session);

// Loads the session's registry for `project_root` (empty: none). The active skills stay.
void load_session_skills(Session& session, std::string_view project_root);

// The numbers of built-in, custom and folder skills a registry loaded for `project_root` holds.
SkillCounts count_project_skills(const std::optional<std::string>& project_root);

// The answer of a skill marker ("__LOAD_SKILL__\n", "__LIST_SKILLS__", "__UNLOAD_SKILL__\n",
// "__RELOAD_SKILLS__", "__INSTALL_SKILL__\n", "__UNINSTALL_SKILL__\n") with its payload (the
// skill id; for an installation the source and the three flag lines). An installation or removal
// rescans the session's skills after it succeeded.
std::string apply_session_skill_marker(Session& session, std::string_view marker, std::string_view payload);

// `system_prompt` with the catalogue (when `skills_lazy_load`) and the active skills' section.
std::string add_session_skill_sections(const Session& session, std::string system_prompt);

// The tools the active skills open for the turn without asking; none from a skill of the
// workspace's own skill folders.
std::vector<std::string> session_skill_turn_tools(const Session& session);

// Activates (with `skills_auto_suggest`) skills that the user's message matched until the session
// holds `skills_auto_load_max` (0 counts as 1) active ones, leaving out skills the agent's
// allow-list does not hold and archived ones, counting a use of each; gives their ids.
std::vector<std::string> activate_skills_for_message(Session& session, std::string_view text);

}  // namespace zelt::session
