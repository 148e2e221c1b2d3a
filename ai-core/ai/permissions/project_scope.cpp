#include "ai/permissions/project_scope.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/file_bytes.hpp"
#include "base/text_case.hpp"
#include "base/utf8.hpp"

namespace zelt::permissions {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kProtectedGit = ".git";
constexpr std::string_view kProtectedSecrets = ".zelt-agent/secrets";

// The components of a project-relative entry, "." and empty ones dropped. Both separators count:
// a scope entry is the same on every machine that shares the file.
std::vector<std::string_view> entry_components(std::string_view entry) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while (at <= entry.size()) {
    const auto end = entry.find_first_of("/\\", at);
    const auto part = entry.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    if (!part.empty() && part != ".") out.push_back(part);
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return out;
}

bool entry_within(std::string_view entry, std::string_view outer) {
  if (base::trim_unicode_space(outer) == ".") return true;
  const auto inner = entry_components(base::trim_unicode_space(entry));
  const auto prefix = entry_components(base::trim_unicode_space(outer));
  return prefix.size() <= inner.size() && std::equal(prefix.begin(), prefix.end(), inner.begin());
}

bool is_drive_form(std::string_view text) {
  return text.size() >= 2 && ((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z')) &&
         text[1] == ':';
}

std::string narrowing_refusal(std::string_view key, std::string_view entry) {
  return fmt::format(".zelt-agent/permissions.toml 的 {} `{}` 不在项目允许范围内（本机覆盖只能收窄）", key, entry);
}

std::string domain_key(std::string_view domain) { return base::ascii_lower(base::trim_unicode_space(domain)); }

}  // namespace

ProjectPermissionScope default_project_permissions() {
  ProjectPermissionScope scope;
  scope.allowed_paths = {"."};
  scope.protected_paths = {std::string(kProtectedGit), std::string(kProtectedSecrets)};
  return scope;
}

std::string collapse_whitespace(std::string_view text) {
  const std::string valid = base::is_valid_utf8(text) ? std::string(text) : base::decode_utf8_lossy(text);
  std::string out;
  for (const auto word : base::split_unicode_space(valid)) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

std::set<std::string> normalized_text_set(const std::vector<std::string>& entries) {
  std::set<std::string> out;
  for (const auto& e : entries) out.insert(collapse_whitespace(e));
  return out;
}

std::optional<std::string> validate_scope_paths(const std::vector<std::string>& entries, bool allowed) {
  for (const auto& raw : entries) {
    const auto entry = base::trimmed_unicode_space(raw);
    if (entry.empty()) return std::string("权限范围路径不能为空");
    if (entry == ".") {
      if (allowed) continue;
      return std::string("protected_paths 不能是 `.`");
    }
    bool bad = entry.front() == '/' || entry.front() == '\\' || is_drive_form(entry);
    for (const auto part : entry_components(entry))
      if (part == "..") bad = true;
    if (bad) return fmt::format("权限范围路径必须是项目内相对路径且不含 `..`：{}", entry);
  }
  return std::nullopt;
}

std::optional<std::string> validate_allowed_commands(const std::vector<std::string>& entries) {
  for (const auto& entry : entries) {
    if (collapse_whitespace(entry).empty()) return std::string("allowed_commands 不能包含空命令");
    if (entry.find_first_of(";<>|`") != std::string::npos || entry.find("$(") != std::string::npos)
      return fmt::format("allowed_commands 含 shell 元字符：{}", entry);
  }
  return std::nullopt;
}

std::optional<std::string> validate_network_domains(const std::vector<std::string>& entries) {
  for (const auto& raw : entries) {
    const auto entry = base::trimmed_unicode_space(raw);
    bool space = false;
    base::for_each_code_point(entry, [&](char32_t c) { space = space || base::is_unicode_space(c); });
    if (entry.empty() || space || entry.find('/') != std::string::npos || entry.find("://") != std::string::npos)
      return fmt::format("network_domains 只接受 host（不含 scheme/路径）：{}", raw);
  }
  return std::nullopt;
}

std::expected<std::optional<RawFile>, std::string> read_scope_file(const fs::path& file) {
  auto bytes = base::read_file_bytes(file);
  if (!bytes) return std::unexpected(fmt::format("读取 {} 失败: {}", file.string(), bytes.error().message));
  if (!*bytes) return std::optional<RawFile>();
  auto parsed = read_permission_file(**bytes);
  if (!parsed) {
    auto report = parsed.error().report();
    while (!report.empty() && (report.back() == '\n' || report.back() == '\r')) report.pop_back();
    return std::unexpected(fmt::format("解析 {} 失败: {}", file.string(), report));
  }
  return std::optional<RawFile>(std::move(*parsed));
}

std::expected<ProjectPermissionScope, std::string> load_project_permissions(const std::optional<fs::path>& project_root) {
  if (!project_root) return default_project_permissions();
  auto shared = read_scope_file(*project_root / std::string(kSharedPermissionFile));
  if (!shared) return std::unexpected(std::move(shared).error());
  auto local = read_scope_file(*project_root / std::string(kLocalPermissionFile));
  if (!local) return std::unexpected(std::move(local).error());

  ProjectPermissionScope scope;
  scope.shared_file_present = shared->has_value();
  scope.local_file_present = local->has_value();
  // The lists a file states sit in its `auto` table; a file without one states none.
  const RawAuto none;
  const RawAuto& from_shared = *shared && (*shared)->automatic ? *(*shared)->automatic : none;
  scope.allowed_paths = from_shared.allowed_paths.value_or(std::vector<std::string>{"."});
  scope.allowed_commands = from_shared.allowed_commands.value_or(std::vector<std::string>{});
  scope.network_domains = from_shared.network_domains.value_or(std::vector<std::string>{});
  scope.protected_paths = from_shared.protected_paths.value_or(std::vector<std::string>{});

  if (*local) {
    const RawAuto& over = (*local)->automatic ? *(*local)->automatic : none;
    if (over.allowed_paths) {
      if (auto error = validate_scope_paths(*over.allowed_paths, true)) return std::unexpected(std::move(*error));
      for (const auto& entry : *over.allowed_paths)
        if (std::none_of(scope.allowed_paths.begin(), scope.allowed_paths.end(),
                         [&](const std::string& current) { return entry_within(entry, current); }))
          return std::unexpected(narrowing_refusal("allowed_paths", entry));
      scope.allowed_paths = *over.allowed_paths;
      scope.notes.emplace_back("本机 permissions 覆盖已收窄 allowed_paths");
    }
    if (over.allowed_commands) {
      if (auto error = validate_allowed_commands(*over.allowed_commands)) return std::unexpected(std::move(*error));
      if (!scope.allowed_commands.empty()) {
        const auto current = normalized_text_set(scope.allowed_commands);
        for (const auto& entry : *over.allowed_commands)
          if (!current.contains(collapse_whitespace(entry)))
            return std::unexpected(narrowing_refusal("allowed_commands", entry));
      }
      scope.allowed_commands = *over.allowed_commands;
      scope.notes.emplace_back("本机 permissions 覆盖已收窄 allowed_commands");
    }
    if (over.network_domains) {
      if (auto error = validate_network_domains(*over.network_domains)) return std::unexpected(std::move(*error));
      if (!scope.network_domains.empty()) {
        std::set<std::string> current;
        for (const auto& d : scope.network_domains) current.insert(domain_key(d));
        for (const auto& entry : *over.network_domains)
          if (!current.contains(domain_key(entry))) return std::unexpected(narrowing_refusal("network_domains", entry));
      }
      scope.network_domains = *over.network_domains;
      scope.notes.emplace_back("本机 permissions 覆盖已收窄 network_domains");
    }
    if (over.protected_paths) {
      if (auto error = validate_scope_paths(*over.protected_paths, false)) return std::unexpected(std::move(*error));
      scope.protected_paths.insert(scope.protected_paths.end(), over.protected_paths->begin(),
                                   over.protected_paths->end());
      scope.notes.emplace_back("本机 permissions 覆盖已追加 protected_paths");
    }
    if (!*shared)
      scope.notes.emplace_back("只有 .zelt-agent/permissions.toml（本机覆盖）；它不随项目共享、也不进检查点文件树。");
  }

  if (auto error = validate_scope_paths(scope.allowed_paths, true)) return std::unexpected(std::move(*error));
  if (auto error = validate_allowed_commands(scope.allowed_commands)) return std::unexpected(std::move(*error));
  if (auto error = validate_network_domains(scope.network_domains)) return std::unexpected(std::move(*error));
  if (auto error = validate_scope_paths(scope.protected_paths, false)) return std::unexpected(std::move(*error));
  for (const auto always : {kProtectedGit, kProtectedSecrets})
    if (std::find(scope.protected_paths.begin(), scope.protected_paths.end(), always) == scope.protected_paths.end())
      scope.protected_paths.emplace_back(always);
  return scope;
}

}  // namespace zelt::permissions
