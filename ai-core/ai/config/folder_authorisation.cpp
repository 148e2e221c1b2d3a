#include "ai/config/folder_authorisation.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "base/path_names.hpp"
#include "log/log.hpp"

namespace zelt::config {

namespace fs = std::filesystem;

namespace {

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n\f\v");
  return text.substr(first, last - first + 1);
}

bool is_existing_folder(const fs::path& path) {
  std::error_code ec;
  return !path.empty() && fs::is_directory(path, ec);
}

bool inside(const fs::path& target, const fs::path& root) { return base::is_inside_root(target, root); }

}  // namespace

std::string canonical_path_string(const fs::path& path) {
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  std::string text = ec ? path.string() : canonical.string();
  if (text.size() > 3 && text.starts_with(R"(\\?\)")) text.erase(0, 4);
  return text;
}

fs::path canonicalize_allowing_missing(const fs::path& path) {
  // A symbolic link among the missing components whose target does not exist (a dangling link)
  // is no missing name: creating the path creates its target. So such a link is replaced by its
  // target and the walk starts again, as the system would follow it; a chain longer than the
  // system's own limit is left as it is (opening it fails with a loop error).
  constexpr int kMaxLinks = 40;
  fs::path pending = path;
  for (int links = 0;; ++links) {
    std::vector<fs::path> missing;
    fs::path current = pending;
    bool followed = false;
    while (!current.empty()) {
      std::error_code ec;
      const fs::file_status status = fs::status(current, ec);
      if (!ec && fs::exists(status)) {
        fs::path result(canonical_path_string(current));
        for (auto it = missing.rbegin(); it != missing.rend(); ++it) result /= *it;
        // The components after the existing ancestor name nothing on disk, so "." and ".." among
        // them are resolved by name: "root/new/../../etc" is the parent of root's "etc", not a
        // place inside root.
        return result.lexically_normal();
      }
      std::error_code link_ec;
      if (links < kMaxLinks && fs::is_symlink(fs::symlink_status(current, link_ec)) && !link_ec) {
        std::error_code read_ec;
        const fs::path target = fs::read_symlink(current, read_ec);
        if (!read_ec) {
          fs::path next = target.is_absolute() ? target : current.parent_path() / target;
          for (auto it = missing.rbegin(); it != missing.rend(); ++it) next /= *it;
          pending = std::move(next);
          followed = true;
          break;
        }
      }
      if (!current.has_filename() || !current.has_parent_path() || current.parent_path() == current) break;
      missing.push_back(current.filename());
      current = current.parent_path();
    }
    if (!followed) return pending.lexically_normal();
  }
}

std::string canonical_path_text(std::string_view text) {
  const std::string_view trimmed = trim(text);
  if (trimmed.empty()) return {};
  return canonical_path_string(canonicalize_allowing_missing(fs::path(std::string(trimmed))));
}

bool same_path_text(std::string_view a, std::string_view b) {
  const std::string_view ta = trim(a), tb = trim(b);
  if (ta.empty() || tb.empty()) return false;
  if (ta == tb) return true;
  const std::string ca = canonical_path_text(ta), cb = canonical_path_text(tb);
  return !ca.empty() && ca == cb;
}

bool same_location(const fs::path& a, const fs::path& b) {
  const auto slashed = [](const fs::path& path) {
    std::string text = path.string();
    std::replace(text.begin(), text.end(), '\\', '/');
    return fs::path(text);
  };
  const auto sa = slashed(a), sb = slashed(b);
  if (sa.compare(sb) == 0) return true;
  std::error_code error;
  const auto ca = fs::canonical(sa, error);
  if (error) return false;
  const auto cb = fs::canonical(sb, error);
  if (error) return false;
  return ca.compare(cb) == 0;
}

std::optional<fs::path> resolve_workspace_root(const AiConfig& config) {
  if (config.project_root && is_existing_folder(*config.project_root)) return fs::path(*config.project_root);
  if (config.default_workspace && is_existing_folder(*config.default_workspace))
    return fs::path(*config.default_workspace);
  return std::nullopt;
}

std::optional<fs::path> configured_project_root(const AiConfig& config) {
  if (!config.project_root) return std::nullopt;
  return fs::path(*config.project_root);
}

std::vector<fs::path> authorized_roots_list(const AiConfig& config) {
  std::vector<fs::path> roots;
  auto offer = [&](const std::string& text) {
    const fs::path path(text);
    if (!is_existing_folder(path)) return;
    fs::path canonical(canonical_path_string(path));
    if (std::find(roots.begin(), roots.end(), canonical) == roots.end()) roots.push_back(std::move(canonical));
  };
  for (const std::string& root : config.authorized_roots) offer(root);
  if (config.default_workspace) offer(*config.default_workspace);
  if (config.project_root) offer(*config.project_root);
  return roots;
}

bool add_authorized_root(AiConfig& config, const fs::path& path) {
  if (!is_existing_folder(path)) return false;
  std::string text = canonical_path_string(path);
  if (std::find(config.authorized_roots.begin(), config.authorized_roots.end(), text) != config.authorized_roots.end())
    return false;
  config.authorized_roots.push_back(std::move(text));
  return true;
}

Result<void> set_default_workspace(AiConfig& config, const fs::path& path) {
  if (!is_existing_folder(path)) return std::unexpected(Error::format("不是有效目录: {}", path.string()));
  std::string text = canonical_path_string(path);
  config.default_workspace = text;
  if (std::find(config.authorized_roots.begin(), config.authorized_roots.end(), text) == config.authorized_roots.end())
    config.authorized_roots.push_back(std::move(text));
  return {};
}

bool remove_authorized_root(AiConfig& config, std::string_view text) {
  const std::size_t before = config.authorized_roots.size();
  std::erase_if(config.authorized_roots, [&](const std::string& root) { return same_path_text(root, text); });
  bool changed = config.authorized_roots.size() != before;
  if (config.project_root && same_path_text(*config.project_root, text)) {
    config.project_root.reset();
    changed = true;
  }
  if (config.default_workspace && same_path_text(*config.default_workspace, text)) {
    config.default_workspace.reset();
    changed = true;
  }
  return changed;
}

bool is_path_authorized(const AiConfig& config, const fs::path& path) {
  const std::vector<fs::path> roots = authorized_roots_list(config);
  const fs::path target = canonicalize_allowing_missing(path);
  if (!roots.empty()) {
    return std::any_of(roots.begin(), roots.end(), [&](const fs::path& root) { return inside(target, root); });
  }
  std::optional<fs::path> fallback;
  if (config.project_root && is_existing_folder(*config.project_root)) {
    fallback = fs::path(*config.project_root);
  } else if (config.default_workspace && is_existing_folder(*config.default_workspace)) {
    fallback = fs::path(*config.default_workspace);
  }
  if (fallback) return inside(target, fs::path(canonical_path_string(*fallback)));
  log::warn("ai.config", fmt::format("is_path_authorized: 未配置任何授权目录，拒绝访问 {}", target.string()));
  return false;
}

}  // namespace zelt::config
