#include "ai/evolution/proposal_worktree.hpp"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/evolution/code_proposals.hpp"
#include "ai/evolution/proposal_git.hpp"
#include "ai/self_evolution/value_hash.hpp"
#include "ai/worktree/isolated_worktree.hpp"
#include "base/path_names.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"

namespace zelt::evolution {

namespace {

using self_evolution::Proposal;

constexpr std::string_view kHooksOff = "core.hooksPath=/dev/null";

std::filesystem::path worktrees_folder(const std::filesystem::path& root) {
  return root / ".zelt-agent" / "p2-worktrees";
}

std::string_view ci_word(bool passed) { return passed ? "通过" : "失败"; }

bool is_hex_commit(std::string_view commit) {
  return commit.size() >= 7 && commit.size() <= 40 &&
         std::ranges::all_of(commit, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

// Reads the patch, checks it is the one proposed and applies it in the fresh worktree.
Result<void> apply_patch_in_worktree(const Proposal& proposal, const std::filesystem::path& worktree) {
  const std::string patch = ZELT_TRY(read_proposal_patch(proposal));
  std::optional<std::string> hash;
  try {
    hash = self_evolution::value_hash(nlohmann::json(patch));
  } catch (const std::exception&) {
    // Bad UTF-8 written into the file: it is not the text that was proposed.
  }
  if (hash != proposal.diff_hash) return fail("补丁文件与提案记录的哈希不一致；拒绝应用");
  const std::string patch_file = std::filesystem::absolute(ZELT_TRY(proposal_patch_file(proposal))).string();
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"apply", "--check", patch_file}, std::vector<std::string>{"apply", patch_file}}) {
    if (auto applied = run_git(worktree, args); !applied)
      return fail(fmt::format("在候选工作树应用补丁失败: {}", applied.error().message));
  }
  return {};
}

}  // namespace

Result<std::string> create_proposal_worktree(std::string_view id) {
  Proposal proposal = ZELT_TRY(load_proposal(id));
  if (proposal.worktree) return fmt::format("候选工作树已存在：{}", *proposal.worktree);
  if (!proposal.base_commit) return fail("提案缺少 base commit，无法创建候选工作树");
  const std::filesystem::path root = ZELT_TRY(proposal_project_root());
  const std::filesystem::path folder = worktrees_folder(root);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail(fmt::format("创建候选工作树目录失败: {}", ec.message()));
  // The id inside the record names the folder and the branch: it is checked here, where they are
  // made (the file's name passed load_proposal's check, its content did not).
  const std::string name = ZELT_TRY(validate_proposal_id(proposal.id));
  const std::filesystem::path worktree = folder / name;
  if (std::filesystem::symlink_status(worktree, ec).type() != std::filesystem::file_type::not_found)
    return fail(fmt::format("候选工作树路径已存在: {}", worktree.string()));
  const std::string branch = fmt::format("p2/{}", name);
  {
    const auto list_lock = worktree::lock_worktree_list(root);
    ZELT_TRY(run_git(root, {"-c", std::string(kHooksOff), "worktree", "add", "-b", branch, worktree.string(),
                            *proposal.base_commit}));
  }
  if (auto applied = apply_patch_in_worktree(proposal, worktree); !applied) {
    discard_proposal_worktree(root, worktree, branch);
    return std::unexpected(std::move(applied.error()));
  }
  proposal.worktree = worktree.string();
  proposal.branch = branch;
  if (proposal.status == "proposed") proposal.status = "worktree_ready";
  ZELT_TRY(save_proposal(proposal));
  return fmt::format(
      "已创建候选工作树 {}（分支 {}）。补丁已应用但**未编译、未执行**；请在沙箱里运行项目测试（make test）、"
      "scripts/check-evals.sh、抽样 L3 与 heldout，再用 record_ci 记录结果。",
      worktree.string(), branch);
}

void discard_proposal_worktree(const std::filesystem::path& root, const std::filesystem::path& worktree,
                               std::string_view branch) {
  const auto list_lock = worktree::lock_worktree_list(root);
  (void)run_git(root, {"-c", std::string(kHooksOff), "worktree", "remove", "--force", worktree.string()});
  (void)run_git(root, {"branch", "-D", std::string(branch)});
}

Result<std::string> remove_proposal_worktree(std::string_view id) {
  Proposal proposal = ZELT_TRY(load_proposal(id));
  if (!proposal.worktree) return std::string("该提案没有候选工作树");
  const std::filesystem::path root = ZELT_TRY(proposal_project_root());
  // A forced removal drops uncommitted work: only a candidate worktree's folder is ever removed,
  // whatever path the record was edited to hold.
  const std::filesystem::path folder = worktrees_folder(root);
  if (!base::is_inside_root(*proposal.worktree, folder) || base::is_inside_root(folder, *proposal.worktree))
    return fail(fmt::format("候选工作树不在 {} 内: {}", folder.string(), *proposal.worktree));
  {
    const auto list_lock = worktree::lock_worktree_list(root);
    ZELT_TRY(run_git(root, {"-c", std::string(kHooksOff), "worktree", "remove", "--force", *proposal.worktree}));
  }
  const std::string removed = std::move(*proposal.worktree);
  proposal.worktree.reset();
  ZELT_TRY(save_proposal(proposal));
  return fmt::format("已移除候选工作树 {}（分支保留供检查）", removed);
}

std::optional<std::string> ci_log_tail(std::string_view log, std::size_t limit) {
  std::string_view text = base::trim_unicode_space(log);
  if (text.empty()) return std::nullopt;
  if (text.size() <= limit) return std::string(text);
  text.remove_prefix(text.size() - limit);
  // A start inside a UTF-8 sequence moves on to the next character.
  while (!text.empty() && (static_cast<unsigned char>(text.front()) & 0xC0) == 0x80) text.remove_prefix(1);
  return "…" + std::string(text);
}

Result<std::string> record_ci(std::string_view id, std::string_view command, std::int32_t exit_code,
                              std::string_view log, std::string_view note) {
  Proposal proposal = ZELT_TRY(load_proposal(id));
  if (proposal.status == "abandoned" || proposal.status == "rejected" || proposal.status == "merged")
    return fail(fmt::format("提案当前状态为 {}，不能再记录 CI", proposal.status));
  const std::string trimmed_command(base::trim_unicode_space(command));
  if (trimmed_command.empty()) return fail("record_ci 需要 command（你实际运行的命令）");
  tasks::CiEvidence evidence;
  evidence.command = trimmed_command;
  evidence.exit_code = exit_code;
  evidence.passed = exit_code == 0;
  evidence.recorded_at = base::local_timestamp_at(std::chrono::system_clock::now());
  evidence.note = base::trimmed_unless_blank(note);
  evidence.log_tail = ci_log_tail(log);
  proposal.status = evidence.passed ? "ci_passed" : "ci_failed";
  proposal.ci = std::move(evidence);
  ZELT_TRY(save_proposal(proposal));
  return fmt::format("已记录 CI 证据：{}（exit={}，{}）。应用本身未执行该命令。", trimmed_command, exit_code,
                     ci_word(exit_code == 0));
}

Result<std::string> record_merge(std::string_view id, std::string_view commit, std::string_view note) {
  Proposal proposal = ZELT_TRY(load_proposal(id));
  if (!proposal.ci || !proposal.ci->passed)
    return fail("需要先记录通过的 CI 证据（record_ci exit_code=0）才能记录合并");
  const std::string trimmed(base::trim_unicode_space(commit));
  if (!is_hex_commit(trimmed)) return fail("commit 必须是 7–40 位十六进制 SHA");
  const std::filesystem::path root = ZELT_TRY(proposal_project_root());
  ZELT_TRY(run_git(root, {"cat-file", "-e", fmt::format("{}^{{commit}}", trimmed)}));
  proposal.status = "merged";
  proposal.merged_commit = trimmed;
  if (auto trimmed_note = base::trimmed_unless_blank(note)) proposal.note = std::move(*trimmed_note);
  ZELT_TRY(save_proposal(proposal));
  return fmt::format("已记录合并：{}（未应用、未执行任何代码；合并本身由人完成）", trimmed);
}

}  // namespace zelt::evolution
