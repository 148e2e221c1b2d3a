#include "ai/builtin_tools/worktree_tool.hpp"

#include <algorithm>
#include <optional>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "ai/tool_catalog/execute/work_root.hpp"
#include "ai/worktree/isolated_worktree.hpp"
#include "base/text_case.hpp"
#include "base/utf8.hpp"

namespace zelt::tools::builtin {
namespace {

constexpr std::size_t kDefaultDiffChars = 8000;
constexpr std::size_t kMinDiffChars = 500;
constexpr std::size_t kMaxDiffChars = 20000;

void append_file_list(std::string& out, std::string_view label, const std::vector<std::string>& files) {
  out += fmt::format("{}: {}\n", label, files.size());
  for (const auto& file : files) out += fmt::format("  - {}\n", file);
}

std::string status_text(const worktree::WorktreeStatus& status) {
  std::string out = fmt::format("worktree: {}\nbranch: {}\n", status.worktree.string(), status.branch);
  append_file_list(out, "dirty_files", status.dirty_files);
  append_file_list(out, "changed_files", status.changed_files);
  append_file_list(out, "potential_conflicts", status.conflict_candidates);
  if (!status.writers.empty())
    out += fmt::format("⚠ active_writes: {}（有后台写入时 merge 会被拒绝）\n", fmt::join(status.writers, "；"));
  return out;
}

std::string merge_text(const worktree::MergeOutcome& outcome) {
  std::string out = (outcome.merged ? "✅ " : "⚠ ") + outcome.message;
  if (!outcome.conflicts.empty()) out += fmt::format("\n冲突文件：{}", fmt::join(outcome.conflicts, ", "));
  if (outcome.worktree) out += fmt::format("\nworktree 保留在：{}", outcome.worktree->string());
  return out;
}

}  // namespace

std::size_t worktree_diff_limit(const nlohmann::json& arguments) {
  const auto it = arguments.is_object() ? arguments.find("max_chars") : arguments.end();
  if (it == arguments.end() || !it->is_number_integer()) return kDefaultDiffChars;
  if (it->is_number_unsigned()) return std::clamp<std::uint64_t>(it->get<std::uint64_t>(), kMinDiffChars, kMaxDiffChars);
  const std::int64_t value = it->get<std::int64_t>();
  if (value < 0) return kDefaultDiffChars;
  return std::clamp<std::int64_t>(value, kMinDiffChars, kMaxDiffChars);
}

std::expected<std::string, std::string> worktree_tool(const nlohmann::json& arguments, const ToolContext& context) {
  auto action_arg = required_str_arg(arguments, "action");
  if (!action_arg) return std::unexpected(std::move(action_arg.error()));
  const std::string action = base::ascii_lower(base::trim_unicode_space(*action_arg));
  auto root = require_workspace_root(context);
  if (!root) return std::unexpected(std::move(root.error()));
  auto agent_arg = required_str_arg(arguments, "agent_id");
  if (!agent_arg) return std::unexpected(std::move(agent_arg.error()));
  const std::string_view agent_id = base::trim_unicode_space(*agent_arg);
  if (agent_id.empty()) return std::unexpected(std::string("`agent_id` 不能为空"));
  // A blank team is no team: worktree_branch_name leaves the prefix out.
  const std::string key = worktree::worktree_branch_name(optional_str_arg(arguments, "team_id"), agent_id);

  if (action == "diff") {
    auto preview = worktree::preview_worktree_diff(*root, key, worktree_diff_limit(arguments));
    if (!preview) return fmt::format("没有可预览的变更：{}", preview.error());
    return std::move(*preview);
  }
  if (action == "merge") {
    const auto outcome = worktree::merge_back_worktree(*root, key, true);
    if (!outcome)
      return fmt::format("无需合并：没有找到委派 worktree `{}`（可能已合并并清理，或当前项目不是 git 仓库）", key);
    return merge_text(*outcome);
  }
  if (action == "status") {
    const auto status = worktree::worktree_conflicts(*root, key);
    if (!status) return fmt::format("没有找到委派 worktree `{}`（可能已合并并清理，或当前项目不是 git 仓库）", key);
    return status_text(*status);
  }
  return std::unexpected(fmt::format("未知 action `{}`，可用 status / diff / merge", action));
}

}  // namespace zelt::tools::builtin
