#include "ai/worktree/isolated_worktree.hpp"

#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "ai/agent_org/branch_slug.hpp"
#include "ai/tool_catalog/execute/file_backups.hpp"
#include "ai/workspace_lease/workspace_lease.hpp"
#include "ai/worktree/git_runner.hpp"
#include "base/file_bytes.hpp"
#include "base/file_lock.hpp"
#include "base/path_names.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"
#include "task-governor/governor.hpp"
#include "task-governor/workspace_writers.hpp"

namespace zelt::worktree {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kIsolatedWorktreeLog = "ai.worktree";
constexpr std::chrono::seconds kMergeLeaseWait{30};
constexpr std::size_t kNewFileChars = 2000;

// One unit of isolated work: its slug, folder and branch.
struct Names {
  std::string slug;
  fs::path folder;
  std::string branch;
};


std::string branch_of_slug(std::string_view slug) { return fmt::format("zelt-agent/delegation-{}", slug); }

Names names_of(const fs::path& root, std::string_view key) {
  Names names;
  names.slug = agent_org::slugify_for_branch(key);
  names.folder = worktree_path(root, names.slug);
  names.branch = branch_of_slug(names.slug);
  return names;
}

// The folder as an argument of git: empty when it is not valid Unicode.
std::string path_argument(const fs::path& path) {
  std::string text = path.string();
  return base::is_valid_utf8(text) ? text : std::string();
}

// A worktree is live when `git worktree add` left its `.git` file in it. An empty slug names the
// worktrees folder itself, which is never one.
bool is_live(const Names& names) {
  if (names.slug.empty()) return false;
  std::error_code ec;
  return fs::is_regular_file(names.folder / ".git", ec);
}

std::string branch_range(const Names& names) { return fmt::format("HEAD...{}", names.branch); }

std::vector<std::string> line_list_or_empty(const GitResult& result) {
  return result ? git_line_list(*result) : std::vector<std::string>{};
}

bool is_blank(const GitResult& result) { return !result || base::is_unicode_blank(*result); }

// The text of an untracked file for the preview: only a regular file (not a link) inside the
// worktree, valid UTF-8 and not blank.
std::optional<std::string> new_file_text(const fs::path& worktree, std::string_view relative) {
  std::error_code ec;
  const fs::path path = worktree / fs::path(std::string(relative));
  if (!fs::is_regular_file(fs::symlink_status(path, ec))) return std::nullopt;
  const fs::path home = fs::canonical(worktree, ec);
  if (ec) return std::nullopt;
  const fs::path real = fs::canonical(path, ec);
  if (ec || !base::is_inside_root(real, home) || real == home) return std::nullopt;
  std::ifstream in(real, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  std::string text = std::move(bytes).str();
  if (!in.good() && !in.eof()) return std::nullopt;
  if (!base::is_valid_utf8(text) || base::is_unicode_blank(text)) return std::nullopt;
  return std::string(base::prefix_chars(text, kNewFileChars));
}

std::string writers_message(const std::vector<std::string>& writers) {
  return fmt::format("隔离工作区仍有后台进程在写（{}），本次不合并；worktree 与分支已保留，等其结束后可重试。",
                     fmt::join(writers, "；"));
}

// The lines the worktree's change log gained (those after the copy it was checked out with, all of
// them when it had none) go to the end of the main checkout's log, which then records the merged
// writes as if they had been made there. A failure is logged; the merge stands.
void carry_change_log(const fs::path& root, const Names& names) {
  const auto bytes = base::read_file_bytes(names.folder / tools::kChangeLogFile);
  if (!bytes || !*bytes || (*bytes)->empty()) return;
  std::string_view added = **bytes;
  // git's output comes trimmed, so the checked-out copy is matched without its last line feed.
  if (auto checked_out = run_git(names.folder, {"show", fmt::format("HEAD:{}", tools::kChangeLogFile)});
      checked_out && !checked_out->empty() && added.starts_with(*checked_out)) {
    added.remove_prefix(checked_out->size());
    while (!added.empty() && (added.front() == '\r' || added.front() == '\n')) added.remove_prefix(1);
  }
  if (base::is_unicode_blank(added)) return;
  if (auto appended = tools::append_change_lines(root, added); !appended)
    log::warn(kIsolatedWorktreeLog, fmt::format("合并后的变更记录未能写入主工作区: {}", appended.error()));
}

MergeOutcome kept(std::string message, const fs::path& folder) {
  MergeOutcome outcome;
  outcome.message = std::move(message);
  outcome.worktree = folder;
  return outcome;
}

}  // namespace

std::optional<base::FileLock> lock_worktree_list(const fs::path& root) {
  // The main checkout's `.git` folder; for a root that is itself a linked worktree (a `.git` file)
  // the folder git names, when it is one.
  std::error_code ec;
  fs::path folder = root / ".git";
  if (!fs::is_directory(folder, ec)) {
    auto common = run_git(root, {"rev-parse", "--git-common-dir"});
    folder = common ? fs::path(*common) : fs::path();
    if (folder.is_relative()) folder = root / folder;
    if (!common || common->empty() || !fs::is_directory(folder, ec)) {
      log::warn(kIsolatedWorktreeLog,
                fmt::format("找不到 git 目录，worktree 变更不加锁：{}", common ? root.string() : common.error()));
      return std::nullopt;
    }
  }
  const fs::path lock_file = folder / "zelt-agent-worktrees.lock";
  auto lock = base::FileLock::lock(lock_file);
  if (!lock) {
    log::warn(kIsolatedWorktreeLog,
              fmt::format("worktree 锁文件无法打开（{}）：{}", lock_file.string(), lock.error().message));
    return std::nullopt;
  }
  return std::move(*lock);
}

std::string worktree_branch_name(const std::optional<std::string>& prefix, std::string_view key) {
  if (prefix) {
    const auto trimmed = base::trim_unicode_space(*prefix);
    if (!trimmed.empty()) return fmt::format("{}__{}", trimmed, key);
  }
  return std::string(key);
}

fs::path worktree_path(const fs::path& root, std::string_view slug) {
  return root / ".zelt-agent" / "worktrees" / fs::path(std::string(slug));
}

std::string worktree_branch(std::string_view key) { return branch_of_slug(agent_org::slugify_for_branch(key)); }

std::expected<fs::path, WorktreeRefusal> create_isolated_worktree(const fs::path& root, std::string_view key) {
  using Cause = WorktreeRefusal::Cause;
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return std::unexpected(WorktreeRefusal{Cause::NoFolder, {}});
  const Names names = names_of(root, key);
  if (names.slug.empty()) {
    log::warn(kIsolatedWorktreeLog, fmt::format("委派工作区名为空，本次委派无隔离工作区：{}", root.string()));
    return std::unexpected(WorktreeRefusal{Cause::EmptyName, {}});
  }
  if (is_live(names)) return names.folder;
  if (!is_git_checkout(root)) {
    log::info(kIsolatedWorktreeLog, fmt::format("非 git 项目，本次委派无隔离工作区：{}", root.string()));
    return std::unexpected(WorktreeRefusal{Cause::NotGitCheckout, {}});
  }
  fs::create_directories(root / ".zelt-agent" / "worktrees", ec);
  const auto list_lock = lock_worktree_list(root);
  // Another process may have made this worktree while the lock was awaited.
  if (is_live(names)) return names.folder;
  auto added = run_git(root, {"worktree", "add", "-B", names.branch, path_argument(names.folder)});
  if (!added) {
    log::warn(kIsolatedWorktreeLog, fmt::format("git worktree add 失败，本次委派无隔离工作区：{}", added.error()));
    return std::unexpected(WorktreeRefusal{Cause::GitFailed, added.error()});
  }
  log::info(kIsolatedWorktreeLog, fmt::format("委派 worktree: {}", names.folder.string()));
  return names.folder;
}

std::expected<std::string, std::string> preview_worktree_diff(const fs::path& root, std::string_view key,
                                                              std::size_t max_chars) {
  if (!is_git_checkout(root)) return std::unexpected(std::string("当前工作目录不是 git 仓库根，无法预览 worktree"));
  const Names names = names_of(root, key);
  if (!is_live(names)) return std::unexpected(fmt::format("没有找到委派 worktree `{}`（可能已合并并清理）", key));
  const std::string range = branch_range(names);
  std::vector<std::string> sections;
  if (auto stat = run_git(root, {"diff", "--stat", range}); !is_blank(stat))
    sections.push_back(fmt::format("== 分支提交 ({}) ==\n{}", range, *stat));
  if (auto patch = run_git(root, {"diff", "--no-color", range}); !is_blank(patch))
    sections.push_back(fmt::format("== 分支补丁 ==\n{}", *patch));
  if (auto status = run_git(names.folder, {"status", "--porcelain"}); !is_blank(status)) {
    sections.push_back(fmt::format("== worktree 未提交变更 ==\n{}", *status));
    std::string_view rest = *status;
    while (!rest.empty()) {
      const auto end = rest.find('\n');
      std::string_view line = rest.substr(0, end);
      if (line.ends_with('\r')) line.remove_suffix(1);
      if (line.size() > 2 && line.starts_with("?? ")) {
        const std::string_view relative = base::trim_unicode_space(line.substr(3));
        if (auto text = new_file_text(names.folder, relative))
          sections.push_back(fmt::format("== 新增文件 {} ==\n{}", relative, *text));
      }
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
  }
  if (auto diff = run_git(names.folder, {"diff", "--no-color"}); !is_blank(diff)) sections.push_back(*diff);
  std::string text = sections.empty() ? std::string("worktree 没有未合并/未提交变更") : fmt::format("{}", fmt::join(sections, "\n\n"));
  if (base::count_chars(text) > max_chars) text = std::string(base::prefix_chars(text, max_chars)) + "\n…（diff 已截断）";
  return text;
}

std::optional<WorktreeStatus> worktree_conflicts(const fs::path& root, std::string_view key) {
  if (!is_git_checkout(root)) return std::nullopt;
  const Names names = names_of(root, key);
  if (!is_live(names)) return std::nullopt;
  WorktreeStatus status;
  status.key = std::string(key);
  status.worktree = names.folder;
  status.branch = names.branch;
  if (auto porcelain = run_git(names.folder, {"status", "--porcelain"})) {
    std::string_view rest = *porcelain;
    while (!rest.empty()) {
      const auto end = rest.find('\n');
      const std::string_view line = base::trim_unicode_space_end(rest.substr(0, end));
      if (line.size() > 3) {
        std::string_view name = base::trim_unicode_space(line.substr(3));
        if (const auto arrow = name.rfind(" -> "); arrow != std::string_view::npos) name = name.substr(arrow + 4);
        if (!name.empty()) status.dirty_files.emplace_back(name);
      }
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
  }
  const std::string range = branch_range(names);
  status.changed_files = line_list_or_empty(run_git(root, {"diff", "--name-only", range}));
  if (auto base = run_git(root, {"merge-base", "HEAD", names.branch})) {
    const auto main_files = line_list_or_empty(run_git(root, {"diff", "--name-only", *base, "HEAD"}));
    const std::set<std::string, std::less<>> main_set(main_files.begin(), main_files.end());
    for (auto& file : line_list_or_empty(run_git(root, {"diff", "--name-only", range})))
      if (main_set.contains(file)) status.conflict_candidates.push_back(std::move(file));
  }
  status.writers = governor::active_workspace_writers_under(names.folder);
  return status;
}

bool worktree_has_changes(const fs::path& root, std::string_view key) {
  const Names names = names_of(root, key);
  if (!is_live(names)) return false;
  if (!is_blank(run_git(names.folder, {"status", "--porcelain"}))) return true;
  return !is_blank(run_git(root, {"diff", "--name-only", branch_range(names)}));
}

std::optional<MergeOutcome> merge_back_worktree(const fs::path& root, std::string_view key, bool succeeded) {
  std::error_code ec;
  const Names names = names_of(root, key);
  if (!is_git_checkout(root) || names.slug.empty() || !fs::is_directory(names.folder, ec)) return std::nullopt;
  const std::string folder = names.folder.string();
  if (auto writers = governor::active_workspace_writers_under(names.folder); !writers.empty())
    return kept(writers_message(writers), names.folder);
  const auto caller = governor::in_background_task() ? workspace_lease::LeaseCaller::Background
                                                     : workspace_lease::LeaseCaller::Interactive;
  auto root_lease = workspace_lease::acquire_workspace_lease(root, kMergeLeaseWait, caller);
  if (!root_lease)
    return kept(fmt::format("工作区正被另一执行/写入方占用（等待 30s 超时），本次未合并；工作区保留在 `{}`，请稍后重试。", folder),
                names.folder);
  auto git_lease = workspace_lease::acquire_workspace_lease(root / ".git", kMergeLeaseWait, caller);
  if (!git_lease)
    return kept(fmt::format("另一个 worktree 合并正在进行（等待 30s 超时），本次未合并；工作区保留在 `{}`，请稍后重试。", folder),
                names.folder);
  if (!is_live(names))
    return kept(fmt::format("隔离目录不是 git worktree，变更仍在 `{}`，请手动同步。", folder), names.folder);
  if (auto writers = governor::active_workspace_writers_under(names.folder); !writers.empty())
    return kept(writers_message(writers), names.folder);
  if (!succeeded)
    return kept(fmt::format("委派失败，隔离工作区保留在 `{}`（分支 `{}`），未合并。", folder, names.branch), names.folder);
  if (auto committed = commit_worktree_changes(names.folder, key); !committed)
    return kept(fmt::format("无法提交 worktree 变更：{}。工作区保留在 `{}`。", committed.error(), folder), names.folder);
  MergeOutcome outcome;
  outcome.changed_files = line_list_or_empty(run_git(root, {"diff", "--name-only", branch_range(names)}));
  auto merged = run_git(root, {"merge", "--no-edit", names.branch});
  if (!merged) {
    outcome.conflicts = unmerged_files(root);
    (void)run_git(root, {"merge", "--abort"});
    outcome.message =
        outcome.conflicts.empty()
            ? fmt::format("合并委派分支 `{}` 失败：{}。worktree 已保留在 `{}`。", names.branch, merged.error(), folder)
            : fmt::format("合并冲突，已中止。冲突文件：{}。worktree 保留在 `{}`（分支 `{}`）。",
                          fmt::join(outcome.conflicts, ", "), folder, names.branch);
    outcome.worktree = names.folder;
    log::warn(kIsolatedWorktreeLog, outcome.message);
    return outcome;
  }
  carry_change_log(root, names);
  cleanup_worktree(root, key);
  if (merged->find("Already up to date") != std::string::npos)
    outcome.message = fmt::format("委派分支 `{}` 无新提交，已清理 worktree。", names.branch);
  else if (outcome.changed_files.empty())
    outcome.message = fmt::format("已将委派分支 `{}` 合并到主工作区。", names.branch);
  else
    outcome.message = fmt::format("已将委派分支 `{}` 合并到主工作区。变更文件：{}。", names.branch,
                                  fmt::join(outcome.changed_files, ", "));
  outcome.merged = true;
  log::info(kIsolatedWorktreeLog, outcome.message);
  return outcome;
}

void cleanup_worktree(const fs::path& root, std::string_view key) {
  if (!is_git_checkout(root)) return;
  const Names names = names_of(root, key);
  // An empty slug names the worktrees folder itself: never removed whole.
  if (names.slug.empty()) return;
  const auto list_lock = lock_worktree_list(root);
  std::error_code ec;
  if (fs::exists(names.folder, ec)) {
    if (!governor::active_workspace_writers_under(names.folder).empty()) {
      log::warn(kIsolatedWorktreeLog, fmt::format("worktree `{}` 仍有后台进程/Notebook 在写，暂不删除", names.folder.string()));
      return;
    }
    (void)run_git(root, {"worktree", "remove", "--force", path_argument(names.folder)});
    if (fs::exists(names.folder, ec)) fs::remove_all(names.folder, ec);
  }
  (void)run_git(root, {"branch", "-D", names.branch});
}

}  // namespace zelt::worktree
