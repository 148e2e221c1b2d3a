#include "ai/skills/skill_audit.hpp"

namespace zelt::skills {

std::string_view skill_audit_risk_label(SkillAuditRisk risk) {
  switch (risk) {
    case SkillAuditRisk::Low:
      return "低";
    case SkillAuditRisk::Medium:
      return "中";
    case SkillAuditRisk::High:
      return "高";
    case SkillAuditRisk::Critical:
      return "严重";
  }
  return "低";
}

}  // namespace zelt::skills
