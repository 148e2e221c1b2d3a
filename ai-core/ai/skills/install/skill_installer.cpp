#include "ai/skills/install/skill_installer.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/skills/files/skill_file.hpp"
#include "ai/skills/files/skill_scan.hpp"
#include "ai/skills/install/skill_review.hpp"
#include "git/forge/forge_http.hpp"
#include "base/atomic_write.hpp"
#include "base/file_lock.hpp"
#include "base/staged_folders.hpp"
#include "base/utf8.hpp"
#include "base/uuid.hpp"

namespace zelt::skills {
namespace {

namespace fs = std::filesystem;

// A folder whose links lead back into itself would otherwise be copied without end.
constexpr int kMaxCopyDepth = 32;

bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool valid_id(std::string_view id) {
  return !id.empty() && id != "." && id.find('/') == std::string_view::npos &&
         id.find('\\') == std::string_view::npos && id.find("..") == std::string_view::npos;
}

std::string already_installed(std::string_view id) {
  return fmt::format("技能 `{}` 已安装。使用 `/skill install --force <路径>` 覆盖。", id);
}

void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

// The staging folders of installs and removals lie beside the global folder (same file system,
// scanned by nobody) under this prefix; a live install or removal holds the staging lock shared.
constexpr std::string_view kStagingPrefix = ".skill-";

fs::path staging_lock_path(const fs::path& global) { return global.parent_path() / ".skills-staging.lock"; }

fs::path fresh_staging_path(const fs::path& global, std::string_view what) {
  return global.parent_path() / fmt::format("{}{}-{}", kStagingPrefix, what, base::uuid_v4());
}

// Clears what killed installs and removals left, then holds the staging lock shared for this one.
std::expected<base::FileLock, std::string> begin_staging(const fs::path& global) {
  base::remove_staging_leftovers(global.parent_path(), kStagingPrefix, staging_lock_path(global), std::chrono::hours(1));
  auto lock = base::FileLock::lock_shared(staging_lock_path(global));
  if (!lock) return std::unexpected(std::move(lock.error().message));
  return std::move(*lock);
}

std::expected<void, std::string> copy_tree(const fs::path& source, const fs::path& target, int depth) {
  std::error_code ec;
  fs::create_directories(target, ec);
  if (ec) return std::unexpected(fmt::format("创建目录失败: {}", ec.message()));
  fs::directory_iterator it(source, ec);
  if (ec) return std::unexpected(fmt::format("读取源目录: {}", ec.message()));
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return std::unexpected(ec.message());
    const fs::path from = it->path();
    const fs::path to = target / from.filename();
    std::error_code kind;
    if (it->is_directory(kind)) {
      if (depth >= kMaxCopyDepth)
        return std::unexpected(fmt::format("复制 {} 失败: {}", from.string(), "目录层级过深"));
      if (auto copied = copy_tree(from, to, depth + 1); !copied) return copied;
      continue;
    }
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec) return std::unexpected(fmt::format("复制 {} 失败: {}", from.string(), ec.message()));
  }
  return {};
}

const std::string* string_argument(const nlohmann::json& arguments, std::string_view key) {
  if (!arguments.is_object()) return nullptr;
  const auto it = arguments.find(key);
  if (it == arguments.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

// The trimmed `source` of an install call; none when it is missing, no string or blank.
std::optional<std::string> call_source(const nlohmann::json& arguments) {
  const std::string* source = string_argument(arguments, "source");
  if (source == nullptr) return std::nullopt;
  std::string trimmed(base::trim_unicode_space(*source));
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

bool strippable(char c) {
  return std::string_view("()[]<>\"'`,.;").find(c) != std::string_view::npos;
}

}  // namespace

std::optional<std::string> check_skill_install_gate(const SkillAudit& audit, const SkillInstallOptions& options) {
  if (audit.risk == SkillAuditRisk::Critical && !options.force)
    return fmt::format("⛔ 技能 `{}` 存在严重安全风险，已拒绝安装。若仍要安装请加 `force: true` 并在确认后执行。\n\n{}",
                       audit.skill_id, format_skill_audit_report(audit));
  if (options.force || options.acknowledge_risk || audit.risk == SkillAuditRisk::Low) return std::nullopt;
  return fmt::format("⚠ 技能 `{}` 需通过安全审查确认后方可安装。\n\n{}", audit.skill_id,
                     format_skill_audit_report(audit));
}

std::expected<void, std::string> copy_dir_recursive(const fs::path& source, const fs::path& target) {
  return copy_tree(source, target, 0);
}

std::expected<SkillInstallResult, std::string> install_global_skill(const ResolvedSkillSource& source,
                                                                    const SkillInstallOptions& options) {
  if (auto refused = check_skill_install_gate(source.audit, options)) return std::unexpected(std::move(*refused));
  fs::path dir = source.skill_dir;
  if (is_file(dir)) {
    dir = dir.parent_path();
    if (dir.empty()) return std::unexpected(std::string("无效路径"));
  }
  if (!is_file(dir / "SKILL.md")) return std::unexpected(fmt::format("未找到 SKILL.md：{}", dir.string()));
  auto file = load_skill_folder(dir);
  if (!file) return std::unexpected(fmt::format("解析技能包: {}", file.error().message));
  const std::string& id = file->name;
  if (!valid_id(id)) return std::unexpected(std::string("技能 id 非法"));

  const fs::path global = global_skills_dir();
  const fs::path target = global / id;
  std::error_code ec;
  if (fs::exists(target, ec) && !options.overwrite) return std::unexpected(already_installed(id));
  fs::create_directories(global, ec);
  if (ec) return std::unexpected(fmt::format("创建目录失败: {}", ec.message()));

  // Copied whole under a staging name, then renamed into place, or swapped with the installed copy
  // in one step: a scan sees the old copy or the new one, a killed install leaves only its staging
  // folder (cleared by a later one), and a source inside the target is copied before anything of
  // the target moves.
  auto staging = begin_staging(global);
  if (!staging) return std::unexpected(std::move(staging.error()));
  const fs::path staged = fresh_staging_path(global, "install");
  if (auto copied = copy_dir_recursive(dir, staged); !copied) {
    remove_quietly(staged);
    return std::unexpected(std::move(copied.error()));
  }
  int err = base::rename_without_replacing(staged, target);
  if ((err == EEXIST || err == ENOTEMPTY) && options.overwrite) {
    // The old copy now lies at the staging name.
    err = base::exchange_paths(staged, target);
    if (err == ENOENT) err = base::rename_without_replacing(staged, target);
  }
  if (err != 0) {
    remove_quietly(staged);
    // Another installation of the same id got there first.
    if (err == EEXIST || err == ENOTEMPTY) return std::unexpected(already_installed(id));
    return std::unexpected(fmt::format("复制 {} 失败: {}", dir.string(), std::system_category().message(err)));
  }
  base::sync_folder_of(target);
  remove_quietly(staged);

  std::string message = fmt::format("已安装技能 `{}` 到 {}（所有 Agent 可用）", id, global.string());
  if (source.audit.risk >= SkillAuditRisk::Medium)
    message += fmt::format("\n\n安全审查（风险{}）：\n{}", skill_audit_risk_label(source.audit.risk),
                           format_skill_audit_report(source.audit));
  return SkillInstallResult{id, std::move(message), source.audit};
}

std::expected<SkillInstallResult, std::string> install_skill_from_source(std::string_view source,
                                                                         const SkillInstallOptions& options,
                                                                         const SkillSourceAccess& access) {
  auto resolved = resolve_skill_source(source, access);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  return install_global_skill(*resolved, options);
}

std::expected<std::string, std::string> uninstall_global_skill(std::string_view id) {
  const std::string name(base::trim_unicode_space(id));
  if (!valid_id(name)) return std::unexpected(std::string("技能 id 非法"));
  const fs::path global = global_skills_dir();
  const fs::path folder = global / name;
  std::error_code ec;
  if (!fs::is_directory(folder, ec))
    return std::unexpected(fmt::format("全局目录未安装技能 `{}`（{}）", name, global.string()));
  // Moved out of the global folder in one step, then removed: a scan never meets a half-removed
  // skill, and a killed removal leaves only its staging folder.
  auto staging = begin_staging(global);
  if (!staging) return std::unexpected(std::move(staging.error()));
  const fs::path aside = fresh_staging_path(global, "removed");
  fs::rename(folder, aside, ec);
  if (ec == std::errc::no_such_file_or_directory)
    return std::unexpected(fmt::format("全局目录未安装技能 `{}`（{}）", name, global.string()));
  if (ec) return std::unexpected(fmt::format("删除失败: {}", ec.message()));
  base::sync_folder_of(folder);
  remove_quietly(aside);
  return fmt::format("已从全局目录卸载技能 `{}`（{}）", name, global.string());
}

bool is_global_skill_installed(std::string_view id) {
  const std::string name(base::trim_unicode_space(id));
  if (!valid_id(name)) return false;
  // A link named SKILL.md is not the installed copy's own file.
  std::error_code ec;
  const auto status = fs::symlink_status(global_skills_dir() / name / "SKILL.md", ec);
  return !ec && fs::is_regular_file(status);
}

std::vector<std::string> extract_skill_install_sources(std::string_view text) {
  const std::string host = git::github_public_web_base().host;
  std::vector<std::string> out;
  for (std::string_view piece : base::split_unicode_space(text)) {
    while (!piece.empty() && strippable(piece.front())) piece.remove_prefix(1);
    while (!piece.empty() && strippable(piece.back())) piece.remove_suffix(1);
    if (piece.size() < 7) continue;
    const bool web = piece.starts_with("http://") || piece.starts_with("https://");
    if (piece.starts_with("github:") ||
        (web && (piece.ends_with(".zip") ||
                 (piece.find(host) != std::string_view::npos && parse_github_repo_url(piece)))))
      out.emplace_back(piece);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::optional<std::string> skill_install_hint(std::string_view text) {
  const auto sources = extract_skill_install_sources(text);
  if (sources.empty()) return std::nullopt;
  std::vector<std::string> lines;
  for (const auto& source : sources) lines.push_back(fmt::format("- {}", source));
  return fmt::format(
      "（系统提示：用户消息含技能安装来源。请调用 install_skill(source=…) 下载安装；系统会先进行安全审查，"
      "有风险时需用户确认。安装成功后 reload_skills；仅当用户明确要使用技能时再 load_skill。\n来源：\n{}）",
      fmt::join(lines, "\n"));
}

bool install_skill_needs_confirmation(const nlohmann::json& arguments, const SkillSourceAccess& access) {
  const auto source = call_source(arguments);
  if (!source) return true;
  const auto audit = preview_skill_source(*source, access);
  return !audit || audit->risk > SkillAuditRisk::Low;
}

std::optional<std::string> install_skill_confirmation_note(const nlohmann::json& arguments,
                                                           const SkillSourceAccess& access) {
  const auto source = call_source(arguments);
  if (!source) return std::nullopt;
  const auto audit = preview_skill_source(*source, access);
  if (!audit) return fmt::format("技能安全审查失败: {}", audit.error());
  return fmt::format("技能 `{}` · 风险{}\n{}", audit->skill_id, skill_audit_risk_label(audit->risk),
                     format_skill_audit_report(*audit));
}

}  // namespace zelt::skills
