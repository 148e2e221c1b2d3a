// Installing a skill into the global skill folder from a source text (a local folder, a zip
// archive's address or a repository), after its security review, and removing an installed one.
// The reader of sources, the review and the copy into the global folder belong to the installer,
// which is installed at start-up; until one is, every source is refused with kSkillInstallNotInBuild
// and every removal with kSkillRemovalNotInBuild, so nothing is ever installed unreviewed.
// Any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "ai/skills/skill_audit.hpp"

namespace zelt::skills {

// A source read into a folder, with the review of that folder. Move-only: when it is dropped, the
// temporary folder of a downloaded source (`staging_dir`) is removed with its contents, errors
// ignored.
struct ResolvedSkillSource {
  std::filesystem::path skill_dir;
  SkillAudit audit;
  std::optional<std::filesystem::path> staging_dir;

  ResolvedSkillSource() = default;
  ResolvedSkillSource(std::filesystem::path dir, SkillAudit review, std::optional<std::filesystem::path> staging);
  ResolvedSkillSource(ResolvedSkillSource&& other) noexcept;
  ResolvedSkillSource& operator=(ResolvedSkillSource&& other) noexcept;
  ResolvedSkillSource(const ResolvedSkillSource&) = delete;
  ResolvedSkillSource& operator=(const ResolvedSkillSource&) = delete;
  ~ResolvedSkillSource();
};

// `overwrite` replaces an installed skill of the same id; `acknowledge_risk` lets a medium or high
// risk pass; `force` lets every risk pass, critical included.
struct SkillInstallOptions {
  bool overwrite = false;
  bool acknowledge_risk = false;
  bool force = false;
};

struct SkillInstallResult {
  std::string id;
  std::string message;
  SkillAudit audit;
};

// The installer's three operations; an empty member keeps its stand-in.
struct SkillInstaller {
  std::function<std::expected<ResolvedSkillSource, std::string>(std::string_view source)> resolve;
  std::function<std::expected<SkillInstallResult, std::string>(const ResolvedSkillSource& source,
                                                               const SkillInstallOptions& options)>
      install;
  std::function<std::expected<std::string, std::string>(std::string_view id)> uninstall;
};

inline constexpr std::string_view kSkillInstallNotInBuild = "installing skills is not available in this build";
inline constexpr std::string_view kSkillRemovalNotInBuild = "removing installed skills is not available in this build";

// Installs (or, with empty members, removes) the installer. Start-up and tests.
void install_skill_installer(SkillInstaller installer);

// Reads the skill package that `source` names, with its review, or the failure text.
std::expected<ResolvedSkillSource, std::string> resolve_skill_source(std::string_view source);

// The review of the package `source` names, read as resolve_skill_source reads it (its
// temporary folder dropped at once), or the same failure text.
std::expected<SkillAudit, std::string> audit_skill_source(std::string_view source);

// Copies the package into the global skill folder under the risk rule of `options`; the installed
// skill's id, the message for the user and the review, or the refusal text.
std::expected<SkillInstallResult, std::string> install_global_skill(const ResolvedSkillSource& source,
                                                                    const SkillInstallOptions& options);

// Removes the skill folder named by `id` from the global skill folder; the message or the failure.
std::expected<std::string, std::string> uninstall_global_skill(std::string_view id);

// The review as a JSON object: `skill_id`, `description`, `risk`, `findings` (each `severity`,
// `message`), `allowed_tools`, `extra_files`.
nlohmann::json skill_audit_json(const SkillAudit& audit);

}  // namespace zelt::skills
