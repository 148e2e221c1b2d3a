// The security review of a skill folder before it is installed: the tools it asks to run without
// confirmation, dangerous or manipulative phrases of its instructions, and the scripts it brings,
// each finding with a severity; and the short report the user reads before acknowledging it.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "ai/skills/skill_audit.hpp"

namespace zelt::skills {

// Reviews the skill folder `dir`, read strictly (the scan's lenient repair is never applied).
// Findings in order: the `allowed-tools` entries, the critical, high and medium phrases of the
// lower-cased instructions, an over-long body, then the other files by type. Fails with
// "解析 SKILL.md: {}" and the reader's message. Any thread; reads only.
std::expected<SkillAudit, std::string> review_skill_dir(const std::filesystem::path& dir);

// The review as Markdown: the four header lines (id, description, overall risk), then the
// auto-allowed tools and the other files when there are any, then the findings.
std::string format_skill_audit_report(const SkillAudit& audit);

}  // namespace zelt::skills
