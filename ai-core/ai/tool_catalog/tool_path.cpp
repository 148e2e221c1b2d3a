#include "ai/tool_catalog/tool_path.hpp"

#include <array>
#include <cstdlib>

#include <fmt/format.h>

#include "ai/config/folder_authorisation.hpp"
#include "base/lexical_path.hpp"
#include "base/path_names.hpp"
#include "base/platform/known_folders.hpp"
#include "base/utf8.hpp"

namespace zelt::tools {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> home_folder() {
  if (auto home = platform::user_home_dir()) return home;
  if (const char* profile = std::getenv("USERPROFILE"); profile && *profile) return fs::path(profile);
  return std::nullopt;
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

std::string path_text(const fs::path& path) { return base::decode_utf8_lossy(path.string()); }

}  // namespace

std::string expand_home_prefix(std::string_view text) {
  const std::string valid = base::is_valid_utf8(text) ? std::string(text) : base::decode_utf8_lossy(text);
  const std::string trimmed(base::trim_unicode_space(valid));
  const std::optional<fs::path> home = home_folder();
  if (!home) return trimmed;
  static constexpr std::array<std::string_view, 4> kPrefixes{"${HOME}", "$HOME", "%USERPROFILE%", "~"};
  for (std::string_view prefix : kPrefixes) {
    if (!std::string_view(trimmed).starts_with(prefix)) continue;
    std::string_view rest = std::string_view(trimmed).substr(prefix.size());
    if (rest.empty()) return path_text(*home);
    if (!is_separator(rest.front())) continue;
    while (!rest.empty() && is_separator(rest.front())) rest.remove_prefix(1);
    if (rest.empty()) return path_text(*home);
    return path_text(*home / fs::path(std::string(rest)));
  }
  return trimmed;
}

Result<fs::path> resolve_tool_path(std::string_view raw, const config::AiConfig& config,
                                   const std::optional<fs::path>& active_document) {
  const fs::path expanded(expand_home_prefix(raw));
  fs::path candidate = expanded;
  if (!expanded.is_absolute()) {
    if (auto workspace = config::resolve_workspace_root(config)) {
      candidate = *workspace / expanded;
    } else if (active_document && active_document->has_parent_path()) {
      candidate = active_document->parent_path() / expanded;
    }
  }
  const fs::path normalized = base::normalize_path_lexically(candidate);
  const fs::path canonical = config::canonicalize_allowing_missing(normalized);

  // The open document is admitted on its own, wherever it lies; its folder is not.
  if (active_document) {
    if (canonical == config::canonicalize_allowing_missing(*active_document) ||
        normalized == base::normalize_path_lexically(*active_document))
      return normalized;
  }

  const std::vector<fs::path> roots = config::authorized_roots_list(config);
  if (roots.empty()) {
    return std::unexpected(Error::format(
        "未设置工作目录：无法解析路径 {}。请先打开项目（open_project），             或配置默认工作目录（default_workspace）。",
        path_text(normalized)));
  }
  for (const fs::path& root : roots) {
    if (base::is_inside_root(canonical, root)) return normalized;
  }
  std::string listed;
  for (const fs::path& root : roots) {
    if (!listed.empty()) listed += ", ";
    listed += path_text(root);
  }
  return std::unexpected(Error::format(
      "路径 {} 不在已授权目录内。授权目录: [{}]。若确需访问，请先调用 request_access(action=\"directory\", "
      "path=\"<目录>\", reason=\"...\") 请用户授权；用户批准后再重试。不要改写路径或改写到项目内绕过。",
      path_text(normalized), listed));
}

}  // namespace zelt::tools
