// The records of a skill installation: a source read into a folder with its review, the options
// of an installation and its result. The operations are in install/skill_source.hpp (reading a
// source) and install/skill_installer.hpp (the copy into and removal from the global folder).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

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

// The review as a JSON object: `skill_id`, `description`, `risk`, `findings` (each `severity`,
// `message`), `allowed_tools`, `extra_files`.
nlohmann::json skill_audit_json(const SkillAudit& audit);

}  // namespace zelt::skills
