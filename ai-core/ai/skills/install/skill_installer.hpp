// Installing a reviewed skill folder into the global skill folder (where every agent of every
// workspace finds it at the next scan) and removing it again; the risk gate between the review
// and the copy; the install sources a user's message names and the hint that points the model at
// them; and whether a model's `install_skill` call must be confirmed. Installations copy into a
// staging folder beside the global folder and rename it into place (or swap it with the installed
// copy), and removals move the folder out in one step before deleting it, so a scan never meets a
// half-copied or half-removed skill and two installations of one id never mix; the staging folders
// a killed process left are cleared by the next install or removal (base/staged_folders.hpp).
// Any thread; blocking.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ai/skills/install/skill_source.hpp"
#include "ai/skills/skill_install.hpp"

namespace zelt::skills {

// None to go ahead, else the refusal with the whole report: critical needs `force`; medium and
// high need `acknowledge_risk` or `force`. `overwrite` plays no part.
std::optional<std::string> check_skill_install_gate(const SkillAudit& audit, const SkillInstallOptions& options);

// Copies `source` into `target` (created with missing parents), folders recursively. The first
// failure stops the copy and is returned; what was copied stays.
std::expected<void, std::string> copy_dir_recursive(const std::filesystem::path& source,
                                                    const std::filesystem::path& target);

// Installs the reviewed package under the gate: re-read strictly, its id checked, copied whole
// into the global folder (replacing an installed copy only with `overwrite`). The message names
// the global folder and, for a risk above low, carries the report. Nothing is changed on failure.
std::expected<SkillInstallResult, std::string> install_global_skill(const ResolvedSkillSource& source,
                                                                    const SkillInstallOptions& options);

// resolve_skill_source then install_global_skill; the resolved source is dropped before return.
std::expected<SkillInstallResult, std::string> install_skill_from_source(std::string_view source,
                                                                         const SkillInstallOptions& options,
                                                                         const SkillSourceAccess& access);

// Removes the skill folder `id` (trimmed) from the global folder; skills of the other skill
// directories are never touched. The message, or the failure text.
std::expected<std::string, std::string> uninstall_global_skill(std::string_view id);

// Whether the global folder holds the skill `id` (trimmed): its SKILL.md is a regular file (not a
// folder, not a link). An empty id, "." and an id holding "/", "\" or ".." never are.
bool is_global_skill_installed(std::string_view id);

// The install sources written in `text`: its white-space separated pieces, stripped of brackets,
// quotes and punctuation at both ends, that are a `github:` short form, a zip address or a
// GitHub repository address; sorted, each once.
std::vector<std::string> extract_skill_install_sources(std::string_view text);

// The note for the model when `text` names install sources; none otherwise.
std::optional<std::string> skill_install_hint(std::string_view text);

// Whether an `install_skill` call with these arguments must wait for the user: when `source` is
// missing, no string or blank, when it cannot be read, or when it reviews above low. A remote
// source is downloaded into a staging folder for this and removed again at once.
bool install_skill_needs_confirmation(const nlohmann::json& arguments, const SkillSourceAccess& access);

// What a confirmation of an `install_skill` call shows about its source: "技能 `{id}` · 风险{label}"
// and the report, or "技能安全审查失败: {error}"; none when the call names no source.
std::optional<std::string> install_skill_confirmation_note(const nlohmann::json& arguments,
                                                           const SkillSourceAccess& access);

}  // namespace zelt::skills
