#include "ai/tool_catalog/execute/work_root.hpp"

#include <system_error>

#include <fmt/format.h>

#include "ai/config/folder_authorisation.hpp"
#include "base/lexical_path.hpp"
#include "base/path_names.hpp"

namespace zelt::tools {
namespace {

namespace fs = std::filesystem;

// `path` absolute (a relative one below the active work root, else the current folder) and
// normalised by name, then canonical where it exists.
fs::path jail_form(const config::AiConfig& config, const fs::path& path) {
  fs::path absolute = path;
  if (absolute.is_relative()) {
    if (auto root = config::resolve_workspace_root(config)) {
      absolute = *root / path;
    } else {
      std::error_code ec;
      absolute = fs::current_path(ec) / path;
    }
  }
  return config::canonicalize_allowing_missing(base::normalize_path_lexically(absolute));
}

}  // namespace

std::expected<fs::path, std::string> require_workspace_root(const ToolContext& context) {
  const auto root = config::resolve_workspace_root(context_config(context));
  if (!root) return std::unexpected("未设置工作目录：请打开项目，或在权限设置中配置默认工作目录（default_workspace）");
  std::error_code ec;
  if (!fs::is_directory(*root, ec))
    return std::unexpected(fmt::format("工作目录不可用（不存在或不是目录）: {}。请重新打开项目或更新默认目录。",
                                       root->string()));
  return *root;
}

std::expected<fs::path, std::string> mail_attachments_dir(const ToolContext& context) {
  auto root = require_workspace_root(context);
  if (!root) return std::unexpected(std::move(root.error()));
  return *root / ".pelora-zelt" / "mail-attachments";
}

std::vector<fs::path> write_roots(const config::AiConfig& config) {
  if (!config.task.file_sandbox) return config::authorized_roots_list(config);
  auto root = config::resolve_workspace_root(config);
  if (!root) return {};
  return {config::canonicalize_allowing_missing(*root)};
}

bool is_within_write_roots(const config::AiConfig& config, const fs::path& path) {
  const fs::path target = jail_form(config, path);
  for (const auto& root : write_roots(config)) {
    if (base::is_inside_root(target, root)) return true;
  }
  return false;
}

std::optional<std::string> check_write_roots(const config::AiConfig& config, const fs::path& path) {
  if (is_within_write_roots(config, path)) return std::nullopt;
  const auto roots = write_roots(config);
  if (roots.empty())
    return fmt::format("路径 {} 不在写工具根狱内：未设置活动工作根（project_root / default_workspace）。", path.string());
  std::string listed;
  for (const auto& root : roots) {
    if (!listed.empty()) listed += ", ";
    listed += root.string();
  }
  return fmt::format(
      "路径 {} 不在写工具根狱内（task.file_sandbox）。允许写入的根: [{}]。额外授权目录仅可读；若需写入请关闭 "
      "file_sandbox 或把该路径纳入活动工作根。",
      path.string(), listed);
}

}  // namespace zelt::tools
