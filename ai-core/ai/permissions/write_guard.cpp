#include "ai/permissions/write_guard.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include <fmt/format.h>

#include "ai/permissions/shell_write_targets.hpp"
#include "base/paths.hpp"
#include "base/platform/known_folders.hpp"
#include "base/utf8.hpp"
#include "base/text_find.hpp"

namespace zelt::permissions {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 8> kCredentialFolders = {".ssh",   ".gnupg",  ".aws",       ".kube",
                                                                 ".docker", ".netrc", ".config/gh", ".config/gcloud"};

struct Explanation {
  std::string_view key;
  std::string_view description;
};
constexpr std::array<Explanation, 3> kExplanations = {{
    {"why_outside", "为什么**必须**在项目外改（写项目内不行在哪）"},
    {"what_changes", "改什么（新建 / 追加 / 替换哪些行）"},
    {"rollback", "怎么回退（备份路径 / 原值 / 反向命令）"},
}};

constexpr std::string_view kScopeFileNamed =
    "❌ 权限范围文件（pelora-permissions.toml / .zelt-agent/permissions.toml）只能由用户维护，AI 不得通过 shell 写入。";

using base::starts_with;
bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string valid_text(std::string_view text) {
  return base::is_valid_utf8(text) ? std::string(text) : base::decode_utf8_lossy(text);
}

// Whether `path` begins with every component of `prefix` (both normalised).
bool path_starts_with(const fs::path& path, const fs::path& prefix) {
  auto p = path.begin();
  for (auto q = prefix.begin(); q != prefix.end(); ++q, ++p)
    if (p == path.end() || *p != *q) return false;
  return true;
}

std::vector<std::string> components(const fs::path& path) {
  std::vector<std::string> out;
  for (const auto& c : path) out.push_back(path_component_text(c));
  return out;
}

std::string credential_refusal(std::string_view target) {
  return fmt::format(
      "❌ 这条命令要写 `{}` —— 它在**凭据目录**里（SSH / GPG / 云凭据等），默认不允许 AI 写。这类文件被覆盖后往往**不可恢复**（连带不上服务器）。请改为由用户自己执行；确需改动请写到项目内再让用户搬过去。",
      target);
}

bool is_scope_file_target(std::string_view target) {
  std::string slashed(target);
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  const auto last = std::string_view(slashed).substr(slashed.rfind('/') == std::string::npos ? 0 : slashed.rfind('/') + 1);
  return last == "permissions.toml" || last == "pelora-permissions.toml" ||
         ends_with(slashed, "/pelora-permissions.toml") || ends_with(slashed, "/.zelt-agent/permissions.toml");
}

// The home folder joined with `rest`, its leading separators skipped: joining a path that begins
// with "/" would replace the home folder, and a home-prefixed path never leaves it that way.
fs::path under_home(const fs::path& home, std::string_view rest) {
  while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
  return rest.empty() ? home : home / std::string(rest);
}

}  // namespace

std::string path_component_text(const fs::path& component) {
  if (component == component.root_directory() && component.has_root_directory()) return "\\";
  return valid_text(component.native());
}

std::string expand_home_path(std::string_view path) {
  const auto text = valid_text(path);
  const auto home = platform::user_home_dir();
  if (!home) return text;
  const std::string_view t(text);
  if (t == "~") return home->string();
  if (starts_with(t, "~/") || starts_with(t, "~\\")) return under_home(*home, t.substr(2)).string();
  if (starts_with(t, "${HOME}/")) return under_home(*home, t.substr(8)).string();
  if (starts_with(t, "$HOME/")) return under_home(*home, t.substr(6)).string();
  return text;
}

std::optional<fs::path> resolve_user_path(std::string_view text) {
  const auto valid = valid_text(text);
  const auto trimmed = base::trim_unicode_space(valid);
  if (trimmed.empty()) return std::nullopt;
  const auto home = platform::user_home_dir();
  if (!home) return std::nullopt;
  if (starts_with(trimmed, "~")) return normalize_guard_path(under_home(*home, trimmed.substr(1)));
  const fs::path given{std::string(trimmed)};
  return normalize_guard_path(given.is_absolute() ? given : *home / given);
}

fs::path normalize_guard_path(const fs::path& path) {
  std::vector<std::string> parts;
  for (const auto& c : path.relative_path()) {
    const auto s = c.string();
    if (s.empty() || s == ".") continue;
    if (s == "..") {
      if (!parts.empty() && parts.back() != "..")
        parts.pop_back();
      else
        parts.push_back(s);
      continue;
    }
    parts.push_back(s);
  }
  fs::path out = path.root_path();
  for (const auto& p : parts) out /= p;
  return out;
}

bool is_in_credentials_dir(std::string_view path) {
  const auto home = platform::user_home_dir();
  if (!home) return false;
  const fs::path expanded(expand_home_path(path));
  if (!expanded.is_absolute()) return false;
  const auto normal = normalize_guard_path(expanded);
  return std::any_of(kCredentialFolders.begin(), kCredentialFolders.end(), [&](std::string_view folder) {
    return path_starts_with(normal, normalize_guard_path(*home / std::string(folder)));
  });
}

bool is_in_configured_credential_paths(std::string_view path, const config::ExternalWriteGuardSettings* settings) {
  if (!settings) return false;
  const auto normal = normalize_guard_path(fs::path(expand_home_path(path)));
  return std::any_of(settings->credential_paths.begin(), settings->credential_paths.end(), [&](const std::string& entry) {
    const auto resolved = resolve_user_path(entry);
    return resolved && path_starts_with(normal, *resolved);
  });
}

bool is_worklog_target(std::string_view path) {
  const auto normal = normalize_guard_path(fs::path(expand_home_path(path)));
  const auto parts = components(normal);
  if (parts.empty() || parts.back() != "worklog.md") return false;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i)
    if (parts[i] == ".zelt-agent" && parts[i + 1] == "secrets") return false;
  if (std::find(parts.begin(), parts.end(), ".zelt-agent") != parts.end()) return true;
  return path_starts_with(normal, normalize_guard_path(base::data_dir() / "ai"));
}

WritePathClass classify_write_path(std::string_view path, const std::optional<fs::path>& project_root,
                                   const config::ExternalWriteGuardSettings* settings) {
  const fs::path expanded(expand_home_path(path));
  const auto full = normalize_guard_path(project_root && !expanded.is_absolute() ? *project_root / expanded : expanded);
  const auto full_text = full.string();
  if (is_in_credentials_dir(full_text) || is_in_configured_credential_paths(full_text, settings))
    return WritePathClass::Credential;
  if (is_worklog_target(full_text)) return WritePathClass::Inside;
  if (settings)
    for (const auto& entry : settings->allowed_paths)
      if (const auto allowed = resolve_user_path(entry); allowed && path_starts_with(full, *allowed))
        return WritePathClass::Inside;
  if (project_root)
    return path_starts_with(full, normalize_guard_path(*project_root)) ? WritePathClass::Inside
                                                                       : WritePathClass::Outside;
  // Without a project: a path that is absolute once its home prefix is expanded leaves it, as does
  // one that climbs above where it starts.
  if (expanded.is_absolute() || (!full.empty() && *full.begin() == "..")) return WritePathClass::Outside;
  return WritePathClass::Inside;
}

std::optional<std::string> missing_outside_explanation(const nlohmann::json& args) {
  std::string missing;
  for (const auto& e : kExplanations) {
    const bool present = args.is_object() && args.contains(e.key) && args[e.key].is_string() &&
                         !base::is_unicode_blank(args[e.key].get_ref<const std::string&>());
    if (present) continue;
    if (!missing.empty()) missing += "；";
    missing += e.description;
  }
  if (missing.empty()) return std::nullopt;
  return fmt::format(
      "❌ 这是**项目外**写入，必须说明清楚才能改。缺：{}。请在**工具参数**里补上 `why_outside`（为什么必须项目外）/ `what_changes`（改什么）/ `rollback`（怎么回退）—— 目标是项目以外的文件，用户需要据此判断能不能批。⚠️ 写进命令的 `#` 注释**无效**（闸只读参数；2026-10-05 实测模型这么试过一轮）。",
      missing);
}

std::optional<std::string> check_file_write_target(std::string_view path, const std::optional<fs::path>& project_root,
                                                   const config::ExternalWriteGuardSettings* settings,
                                                   const nlohmann::json& args) {
  switch (classify_write_path(path, project_root, settings)) {
    case WritePathClass::Inside: return std::nullopt;
    case WritePathClass::Outside: return missing_outside_explanation(args);
    case WritePathClass::Credential: break;
  }
  return fmt::format(
      "❌ `{}` 在**凭据目录**里（SSH / GPG / 云凭据等），默认不允许 AI 写入 —— 这类文件改坏了会直接导致连不上、且往往不可恢复。请让用户自己改；确需改动请把内容写到项目内，再由用户搬过去。",
      path);
}

std::optional<std::string> guard_shell_write(std::string_view command, const std::optional<fs::path>& project_root,
                                             const nlohmann::json& args,
                                             const config::ExternalWriteGuardSettings* settings) {
  if (command.find("pelora-permissions.toml") != std::string_view::npos ||
      command.find("permissions.toml") != std::string_view::npos)
    return std::string(kScopeFileNamed);
  const auto writes = check_shell_write_targets(command);
  for (const auto& target : writes.targets) {
    if (is_scope_file_target(target))
      return fmt::format("❌ 这条命令要写权限范围文件 `{}`。它决定下一回合的 Auto 批准范围，只能由用户维护，AI 不得修改。",
                         target);
    if (is_in_credentials_dir(target) || is_in_configured_credential_paths(target, settings))
      return credential_refusal(target);
  }
  bool outside = writes.unresolved;
  for (const auto& target : writes.targets) {
    const auto cls = classify_write_path(target, project_root, settings);
    if (cls == WritePathClass::Credential) return credential_refusal(target);
    if (cls == WritePathClass::Outside) outside = true;
  }
  if (!outside) return std::nullopt;
  const auto missing = missing_outside_explanation(args);
  if (!missing) return std::nullopt;
  return fmt::format("❌ 这条命令会写到**项目以外**{}，必须说明清楚才能执行。{}",
                     writes.unresolved ? "（或目标路径解析不出）" : "", *missing);
}

}  // namespace zelt::permissions
