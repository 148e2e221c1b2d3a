#include "ai/skills/skill_install.hpp"

#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

namespace zelt::skills {
namespace {

void remove_staging(std::optional<std::filesystem::path>& staging) {
  if (!staging) return;
  std::error_code ignored;
  std::filesystem::remove_all(*staging, ignored);
  staging.reset();
}

}  // namespace

ResolvedSkillSource::ResolvedSkillSource(std::filesystem::path dir, SkillAudit review,
                                         std::optional<std::filesystem::path> staging)
    : skill_dir(std::move(dir)), audit(std::move(review)), staging_dir(std::move(staging)) {}

ResolvedSkillSource::ResolvedSkillSource(ResolvedSkillSource&& other) noexcept
    : skill_dir(std::move(other.skill_dir)),
      audit(std::move(other.audit)),
      staging_dir(std::exchange(other.staging_dir, std::nullopt)) {}

ResolvedSkillSource& ResolvedSkillSource::operator=(ResolvedSkillSource&& other) noexcept {
  if (this != &other) {
    remove_staging(staging_dir);
    skill_dir = std::move(other.skill_dir);
    audit = std::move(other.audit);
    staging_dir = std::exchange(other.staging_dir, std::nullopt);
  }
  return *this;
}

ResolvedSkillSource::~ResolvedSkillSource() { remove_staging(staging_dir); }

nlohmann::json skill_audit_json(const SkillAudit& audit) { return record::to_json(audit); }

}  // namespace zelt::skills
