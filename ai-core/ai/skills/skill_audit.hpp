// How risky a skill's audit judged it, and how grave one finding of the audit is. The skill audit
// report and its findings carry these words.
#pragma once

#include <cstdint>

#include "base/record/enumeration.hpp"

namespace zelt::skills {

enum class SkillAuditRisk : std::uint8_t { Low, Medium, High, Critical };
constexpr auto record_words(record::of<SkillAuditRisk>) {
  return record::words<SkillAuditRisk>("SkillAuditRisk", "low", "medium", "high", "critical");
}

}  // namespace zelt::skills
