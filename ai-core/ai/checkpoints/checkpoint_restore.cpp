#include "ai/checkpoints/checkpoint_restore.hpp"

#include <algorithm>
#include <set>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "ai/checkpoints/checkpoint_git.hpp"
#include "base/path_names.hpp"
#include "base/utf8.hpp"

namespace zelt::checkpoints {

namespace {

// The current files that the checkpoint tree does not hold, in sorted order, and the tree's
// distinct paths.
struct TreeComparison {
  std::set<std::string> tree_files;
  std::vector<std::string> outside;
};

Result<TreeComparison> compare_with_tree(const std::filesystem::path& root, const std::string& tree) {
  auto listed = ZELT_TRY(git_lines(root, {"ls-tree", "-r", "--name-only", tree}));
  auto current = ZELT_TRY(list_worktree_files(root));
  TreeComparison out;
  out.tree_files.insert(listed.begin(), listed.end());
  for (auto& path : current)
    if (!out.tree_files.contains(path)) out.outside.push_back(std::move(path));
  return out;
}

// A relative path of plain names only: no root, drive, "." or ".." part.
bool plain_relative(const std::string& text) {
  const std::filesystem::path path(text);
  if (path.empty() || path.is_absolute() || path.has_root_name() || path.has_root_directory()) return false;
  for (const auto& part : path)
    if (!base::checked_path_component(part.string())) return false;
  return true;
}

}  // namespace

Result<std::string> preview_checkpoint(const std::filesystem::path& root, std::string_view id) {
  const auto record = ZELT_TRY(load_checkpoint(root, id));
  std::string text = fmt::format("检查点 {} · {} · {}\n对话: {} 条 · 计划 v{} · 契约 v{}\n", record.id, record.label,
                                 record.created_at, record.conversation.message_count,
                                 record.conversation.plan_version, record.conversation.contract_version);
  if (record.files.mode != "git_tree") return text + "文件: 该检查点未启用文件快照（P0-1a）。\n";
  if (!record.git.tree) return text + "文件: git tree 缺失。\n";
  const std::string& tree = *record.git.tree;

  auto diff = run_checkpoint_git(root, {"diff", "--stat", tree});
  const std::string diff_text = diff ? *diff : fmt::format("(无法计算 diff: {})", diff.error().message);
  text += "文件差异（checkpoint → 当前 worktree）:\n";
  if (base::trim_unicode_space(diff_text).empty()) {
    text += "  （无差异）\n";
  } else {
    std::string_view rest = diff_text;
    for (std::size_t n = 0; n < kPreviewDiffLines && !rest.empty(); ++n) {
      const auto end = rest.find('\n');
      std::string_view line = rest.substr(0, end);
      rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      text += fmt::format("  {}\n", line);
    }
  }
  const auto compared = ZELT_TRY(compare_with_tree(root, tree));
  if (!compared.outside.empty()) {
    text += fmt::format("检查点外文件 {} 个（restore 需 force=true 才会删除）:\n", compared.outside.size());
    for (std::size_t i = 0; i < std::min(compared.outside.size(), kPreviewOutsideFiles); ++i)
      text += fmt::format("  - {}\n", compared.outside[i]);
  }
  return text;
}

Result<std::string> restore_checkpoint_files(const std::filesystem::path& root, const CheckpointV2Meta& record,
                                             bool force) {
  if (record.files.mode != "git_tree")
    return std::unexpected(Error("该检查点没有 git 文件快照，无法恢复文件（P0-1a 仅对话）"));
  if (!record.git.tree) return std::unexpected(Error("检查点缺少 git tree"));
  const std::string& tree = *record.git.tree;
  const auto compared = ZELT_TRY(compare_with_tree(root, tree));
  if (!force && !compared.outside.empty()) {
    const auto shown = std::min(compared.outside.size(), kRestoreRefusalFiles);
    return std::unexpected(Error::format(
        "当前有 {} 个检查点外文件，未删除。先 `checkpoint(action=preview, id=...)` 查看，确认后可传 force=true：\n{}",
        compared.outside.size(),
        fmt::join(compared.outside.begin(), compared.outside.begin() + static_cast<std::ptrdiff_t>(shown), "\n")));
  }
  ZELT_TRY(run_checkpoint_git(root, {"restore", "--source=" + tree, "--worktree", "--", "."}));
  std::size_t deleted = 0;
  if (force) {
    for (const auto& path : compared.outside) {
      if (!plain_relative(path)) continue;
      std::error_code ec;
      const auto target = root / path;
      if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(target, ec))) continue;
      if (std::filesystem::remove(target, ec) && !ec) ++deleted;
    }
  }
  return fmt::format("已从 git tree 恢复文件（{} 个文件）；删除检查点外文件 {} 个。对话恢复留 P0-1c。",
                     compared.tree_files.size(), deleted);
}

}  // namespace zelt::checkpoints
