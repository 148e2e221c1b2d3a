// The security review of a skill folder before it is installed: how risky it was judged, what
// was found, which tools it asks to run without confirmation and which other files it brings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/record/enumeration.hpp"
#include "base/record/record.hpp"

namespace zelt::skills {

enum class SkillAuditRisk : std::uint8_t { Low, Medium, High, Critical };
constexpr auto record_words(record::of<SkillAuditRisk>) {
  return record::words<SkillAuditRisk>("SkillAuditRisk", "low", "medium", "high", "critical");
}

// The label reports show for a risk: "低", "中", "高", "严重".
std::string_view skill_audit_risk_label(SkillAuditRisk risk);

struct SkillAuditFinding {
  SkillAuditRisk severity = SkillAuditRisk::Low;
  std::string message;
  bool operator==(const SkillAuditFinding&) const = default;
};

constexpr auto record_fields(record::of<SkillAuditFinding>) {
  using R = SkillAuditFinding;
  using record::field;
  return record::describe<R>("SkillAuditFinding", field("severity", &R::severity), field("message", &R::message));
}

// One review. `risk` is the highest severity of the findings, low without findings.
struct SkillAudit {
  std::string skill_id;
  std::string description;
  SkillAuditRisk risk = SkillAuditRisk::Low;
  std::vector<SkillAuditFinding> findings;
  std::vector<std::string> allowed_tools;
  std::vector<std::string> extra_files;
  bool operator==(const SkillAudit&) const = default;
};

constexpr auto record_fields(record::of<SkillAudit>) {
  using R = SkillAudit;
  using record::field;
  return record::describe<R>("SkillAudit", field("skill_id", &R::skill_id), field("description", &R::description),
                             field("risk", &R::risk), field("findings", &R::findings),
                             field("allowed_tools", &R::allowed_tools), field("extra_files", &R::extra_files));
}

}  // namespace zelt::skills
