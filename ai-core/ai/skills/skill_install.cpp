#include "ai/skills/skill_install.hpp"

#include <mutex>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

namespace zelt::skills {
namespace {

std::mutex g_installer_mu;
SkillInstaller g_installer;  // guarded by g_installer_mu

SkillInstaller installed_installer() {
  std::lock_guard lock(g_installer_mu);
  return g_installer;
}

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

void install_skill_installer(SkillInstaller installer) {
  std::lock_guard lock(g_installer_mu);
  g_installer = std::move(installer);
}

std::expected<ResolvedSkillSource, std::string> resolve_skill_source(std::string_view source) {
  const auto installer = installed_installer();
  if (!installer.resolve) return std::unexpected(std::string(kSkillInstallNotInBuild));
  return installer.resolve(source);
}

std::expected<SkillAudit, std::string> audit_skill_source(std::string_view source) {
  auto resolved = resolve_skill_source(source);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  return resolved->audit;
}

std::expected<SkillInstallResult, std::string> install_global_skill(const ResolvedSkillSource& source,
                                                                    const SkillInstallOptions& options) {
  const auto installer = installed_installer();
  if (!installer.install) return std::unexpected(std::string(kSkillInstallNotInBuild));
  return installer.install(source, options);
}

std::expected<std::string, std::string> uninstall_global_skill(std::string_view id) {
  const auto installer = installed_installer();
  if (!installer.uninstall) return std::unexpected(std::string(kSkillRemovalNotInBuild));
  return installer.uninstall(id);
}

nlohmann::json skill_audit_json(const SkillAudit& audit) { return record::to_json(audit); }

}  // namespace zelt::skills
