#include "ai/permissions/planner_scope.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "ai/config/folder_authorisation.hpp"
#include "ai/permissions/shell_write_targets.hpp"
#include "ai/tasks/execution_plan.hpp"

namespace zelt::permissions {

namespace fs = std::filesystem;

namespace {

// The components of `path` below `root` joined by "/", or none when `path` is not under `root`
// (by whole components; an empty text when they are the same).
std::optional<std::string> relative_below(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // the empty last element of a root with a trailing separator
    if (p == path.end() || *p != *r) return std::nullopt;
  }
  std::string rel;
  for (; p != path.end(); ++p) {
    if (p->empty()) continue;
    if (!rel.empty()) rel += '/';
    rel += p->string();
  }
  std::replace(rel.begin(), rel.end(), '\\', '/');
  return rel;
}

std::string root_itself(const std::vector<std::string>& allowed) {
  return fmt::format("规划器写范围：不允许写委派根本身；允许前缀：{}", fmt::join(allowed, ", "));
}

}  // namespace

std::optional<std::string> check_planner_write_scope(const fs::path& target, const fs::path& root,
                                                     const std::vector<std::string>& allowed_paths) {
  const auto allowed = tasks::normalize_plan_paths(allowed_paths);
  if (allowed.empty()) return std::nullopt;
  const fs::path t = config::canonicalize_allowing_missing(target);
  const fs::path r = config::canonicalize_allowing_missing(root);
  if (t == r) return root_itself(allowed);
  const auto rel = relative_below(t, r);
  if (!rel) return fmt::format("规划器写范围：路径 {} 不在委派根 {} 下", target.string(), root.string());
  if (rel->empty()) return root_itself(allowed);
  const bool inside = std::any_of(allowed.begin(), allowed.end(), [&](const std::string& entry) {
    return *rel == entry || (rel->size() > entry.size() && rel->starts_with(entry) && (*rel)[entry.size()] == '/');
  });
  if (inside) return std::nullopt;
  return fmt::format("规划器写范围：`{}` 不在本步声明的 paths 内（允许：{}）。请 revise 计划或缩小写入路径。", *rel,
                     fmt::join(allowed, ", "));
}

std::optional<std::string> check_shell_planner_write_scope(std::string_view command,
                                                           const std::optional<fs::path>& root,
                                                           const std::vector<std::string>& allowed) {
  if (tasks::normalize_plan_paths(allowed).empty() || !root) return std::nullopt;
  const auto writes = check_shell_write_targets(command);
  if (writes.unresolved)
    return "规划器写范围已启用：无法解析写入目标的 shell 命令被拒绝（避免绕过 paths）。请改用 write_file，"
           "或把重定向目标写成字面路径。";
  for (const auto& target : writes.targets) {
    const fs::path path(target);
    if (auto refusal = check_planner_write_scope(path.is_absolute() ? path : *root / path, *root, allowed))
      return refusal;
  }
  return std::nullopt;
}

}  // namespace zelt::permissions
