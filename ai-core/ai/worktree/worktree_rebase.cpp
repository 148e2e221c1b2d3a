#include "ai/worktree/worktree_rebase.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "ai/merge_resolve/conflict_resolver.hpp"
#include "ai/worktree/git_runner.hpp"
#include "ai/worktree/isolated_worktree.hpp"
#include "ai/agent_org/branch_slug.hpp"
#include "base/path_names.hpp"
#include "base/utf8.hpp"

namespace zelt::worktree {

namespace fs = std::filesystem;
using config::MergeConflictResolverMode;

namespace {

constexpr int kMaxPasses = 12;

std::string joined(const std::vector<std::string>& lines, std::string_view separator) {
  return fmt::format("{}", fmt::join(lines, separator));
}

// A rebase is under way while git keeps its state folder. REBASE_HEAD is no test: git 2.39
// leaves it behind after a rebase has finished.
bool rebase_in_progress(const fs::path& worktree) {
  for (const std::string_view state : {"rebase-merge", "rebase-apply"}) {
    auto path = run_git(worktree, {"rev-parse", "--git-path", state});
    if (!path) continue;
    std::error_code ec;
    const fs::path folder = fs::path(*path).is_absolute() ? fs::path(*path) : worktree / *path;
    if (fs::exists(folder, ec)) return true;
  }
  return false;
}

// The worktree file git names as unmerged: a relative path that stays inside the worktree, and,
// when it exists, a regular file reached without a link.
std::expected<fs::path, std::string> conflicted_file(const fs::path& worktree, std::string_view relative) {
  const fs::path rel = fs::path(std::string(relative)).lexically_normal();
  if (rel.empty() || rel.is_absolute() || *rel.begin() == "..")
    return std::unexpected(fmt::format("冲突文件 {} 不在 worktree 内", relative));
  const fs::path path = worktree / rel;
  std::error_code ec;
  const fs::path real_parent = fs::canonical(path.parent_path(), ec);
  const fs::path real_root = fs::canonical(worktree, ec);
  if (ec || !base::is_inside_root(real_parent, real_root))
    return std::unexpected(fmt::format("冲突文件 {} 不在 worktree 内", relative));
  const auto status = fs::symlink_status(path, ec);
  if (!ec && fs::exists(status) && !fs::is_regular_file(status))
    return std::unexpected(fmt::format("冲突文件 {} 不是普通文件", relative));
  return path;
}

std::expected<std::string, std::string> read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(std::string(std::strerror(errno)));
  std::ostringstream bytes;
  bytes << in.rdbuf();
  std::string text = std::move(bytes).str();
  if (!base::is_valid_utf8(text)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return text;
}

std::expected<void, std::string> write_text(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return std::unexpected(std::string(std::strerror(errno)));
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  if (!out) return std::unexpected(std::string(std::strerror(errno)));
  return {};
}

// Trimmed, non-empty names in ASCII lower case.
std::set<std::string> contract_names(std::span<const std::string> names) {
  std::set<std::string> out;
  for (const auto& name : names) {
    std::string word(base::trim_unicode_space(name));
    if (word.empty()) continue;
    for (char& c : word)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    out.insert(std::move(word));
  }
  return out;
}

bool intersect(const std::set<std::string>& a, const std::set<std::string>& b) {
  for (const auto& name : a)
    if (b.contains(name)) return true;
  return false;
}

std::string without_trailing_slashes(std::string text) {
  while (text.ends_with('/')) text.pop_back();
  return text;
}

}  // namespace

std::expected<std::string, std::string> rebase_conflict_loop(const fs::path& worktree, MergeConflictResolverMode mode,
                                                             const config::AiConfig& config,
                                                             std::span<const std::string> produces,
                                                             std::span<const std::string> consumes) {
  std::vector<std::string> log;
  for (int pass = 1;; ++pass) {
    if (pass > kMaxPasses) return std::unexpected(fmt::format("超过 12 轮仍未完成 rebase：{}", joined(log, "; ")));
    const auto files = unmerged_files(worktree);
    if (!files.empty()) {
      for (const auto& file : files) {
        auto path = conflicted_file(worktree, file);
        if (!path) return std::unexpected(fmt::format("读冲突文件 {} 失败：{}", file, path.error()));
        auto content = read_text(*path);
        if (!content) return std::unexpected(fmt::format("读冲突文件 {} 失败：{}", file, content.error()));
        auto resolved = merge_resolve::resolve_conflicted_file(mode, config, file, *content, produces, consumes);
        if (!resolved) return std::unexpected(std::move(resolved.error()));
        if (auto written = write_text(*path, *resolved); !written)
          return std::unexpected(fmt::format("写回 {} 失败：{}", file, written.error()));
        if (auto added = run_git(worktree, {"add", "--", file}); !added)
          return std::unexpected(fmt::format("git add {} 失败：{}", file, added.error()));
        log.push_back(fmt::format("resolved {}", file));
      }
      auto continued = rebase_continue(worktree);
      if (!continued) {
        if (unmerged_files(worktree).empty())
          return std::unexpected(fmt::format("rebase --continue 失败：{}", continued.error()));
        log.push_back(fmt::format("round{}: continue 仍有冲突（{}）", pass, continued.error()));
        continue;
      }
      log.push_back(fmt::format("round{}: continue ({})", pass, *continued));
      if (!rebase_in_progress(worktree) && unmerged_files(worktree).empty()) return joined(log, "; ");
      continue;
    }
    auto continued = rebase_continue(worktree);
    if (!continued) {
      // Only a rebase that is really over counts as done; one left stopped (a resolution that
      // made a commit empty, say) is an error, so the caller aborts it.
      if (!unmerged_files(worktree).empty() || rebase_in_progress(worktree))
        return std::unexpected(fmt::format("rebase --continue 失败：{}", continued.error()));
      return fmt::format("{}；continue：{}", joined(log, "; "), continued.error());
    }
    log.push_back(fmt::format("round{}: continue ok ({})", pass, *continued));
    if (!unmerged_files(worktree).empty()) continue;
    if (!rebase_in_progress(worktree)) return joined(log, "; ");
  }
}

RebaseOutcome rebase_onto_main_head(const fs::path& root, std::string_view key, MergeConflictResolverMode mode,
                                    const config::AiConfig& config, std::span<const std::string> produces,
                                    std::span<const std::string> consumes) {
  const auto failure = [](std::vector<std::string> conflicts, std::string message) {
    return RebaseOutcome{false, std::move(conflicts), std::move(message)};
  };
  if (!is_git_checkout(root)) return failure({}, "当前工作目录不是 git 仓库根，无法 rebase");
  const std::string slug = agent_org::slugify_for_branch(key);
  const fs::path folder = worktree_path(root, slug);
  std::error_code ec;
  if (slug.empty() || !fs::is_regular_file(folder / ".git", ec))
    return failure({}, fmt::format("隔离目录不是 git worktree：{}", folder.string()));
  if (auto committed = commit_worktree_changes(folder, key); !committed)
    return failure({}, fmt::format("rebase 前无法提交 dirty worktree：{}", committed.error()));
  auto head = run_git(root, {"rev-parse", "HEAD"});
  if (!head) return failure({}, fmt::format("无法解析主仓 HEAD：{}", head.error()));
  auto rebased = run_git(folder, {"rebase", *head});
  if (rebased) {
    return {true, {}, base::is_unicode_blank(*rebased) ? fmt::format("已将委派 worktree rebase 到主仓 HEAD（{}）", *head)
                                                       : *rebased};
  }
  const std::string& stop = rebased.error();
  if (mode == MergeConflictResolverMode::Off) {
    auto files = unmerged_files(folder);
    (void)run_git(folder, {"rebase", "--abort"});
    if (files.empty()) return failure({}, fmt::format("rebase 失败：{}", stop));
    std::string message = fmt::format("rebase 冲突已中止。冲突文件：{}。原因：{}", joined(files, ", "), stop);
    return failure(std::move(files), std::move(message));
  }
  const std::string_view word = merge_resolve::resolver_mode_word(mode);
  auto looped = rebase_conflict_loop(folder, mode, config, produces, consumes);
  if (looped) return {true, {}, fmt::format("rebase 冲突已由 {} 自动解开并 continue（{}）。{}", word, *head, *looped)};
  auto files = unmerged_files(folder);
  (void)run_git(folder, {"rebase", "--abort"});
  return failure(std::move(files),
                 fmt::format("rebase 冲突自动解失败（{}）：{}；已 abort。原始：{}", word, looped.error(), stop));
}

bool is_syntax_only_conflict(std::span<const std::string> conflict_files, std::span<const std::string> produces,
                             std::span<const std::string> consumes, std::span<const std::string> guarded_paths,
                             std::span<const std::string> other_produces, std::span<const std::string> other_consumes) {
  const auto own_produces = contract_names(produces), own_consumes = contract_names(consumes);
  const auto others_produce = contract_names(other_produces), others_consume = contract_names(other_consumes);
  if (intersect(own_produces, others_produce) || intersect(own_produces, others_consume) ||
      intersect(own_consumes, others_produce) || intersect(own_consumes, others_consume))
    return false;
  for (const auto& raw_file : conflict_files) {
    std::string file(base::trim_unicode_space(raw_file));
    for (char& c : file)
      if (c == '\\') c = '/';
    file = without_trailing_slashes(std::move(file));
    if (file.empty()) continue;
    for (const auto& raw_guard : guarded_paths) {
      const std::string guard = without_trailing_slashes(std::string(base::trim_unicode_space(raw_guard)));
      if (guard.empty()) continue;
      if (file == guard || file.starts_with(guard + "/") || guard.starts_with(file + "/")) return false;
    }
  }
  return conflict_files.empty() || (produces.empty() && consumes.empty());
}

}  // namespace zelt::worktree
