#include "ai/worktree/git_runner.hpp"

#include <fmt/format.h>

#include "ai/tool_catalog/execute/file_backups.hpp"
#include "base/process.hpp"
#include "base/utf8.hpp"

namespace zelt::worktree {

namespace {

// This platform's null device: no hooks folder, no global or system configuration.
constexpr std::string_view kNullDevice = "/dev/null";

std::string clean(std::string_view bytes) {
  return std::string(base::trim_unicode_space(base::decode_utf8_lossy(bytes)));
}

base::ProcessCommand git_command(const std::filesystem::path& folder) {
  base::ProcessCommand command = base::hidden_command("git");
  command.current_dir(folder);
  return command;
}

// Exit 0 gives `first` (or `second` when `first` is blank and `fallback_on_success`); any other
// exit gives the error stream, or standard output when that is blank.
GitResult finish(const base::CapturedOutput& run, bool fallback_on_success) {
  std::string out = clean(run.out);
  std::string err = clean(run.err);
  if (run.status.success()) {
    if (fallback_on_success && out.empty()) return err;
    return out;
  }
  return std::unexpected(err.empty() ? std::move(out) : std::move(err));
}

}  // namespace

GitResult run_git(const std::filesystem::path& folder, const std::vector<std::string>& args) {
  base::ProcessCommand command = git_command(folder);
  command.arg("-c").arg(fmt::format("core.hooksPath={}", kNullDevice));
  for (const auto& a : args) command.arg(a);
  command.env("GIT_AUTHOR_NAME", std::string(kGitIdentityName))
      .env("GIT_COMMITTER_NAME", std::string(kGitIdentityName))
      .env("GIT_AUTHOR_EMAIL", std::string(kGitIdentityEmail))
      .env("GIT_COMMITTER_EMAIL", std::string(kGitIdentityEmail))
      .env("GIT_CONFIG_GLOBAL", std::string(kNullDevice))
      .env("GIT_CONFIG_SYSTEM", std::string(kNullDevice));
  auto run = base::run_captured(std::move(command));
  if (!run) return std::unexpected(fmt::format("无法执行 git：{}", run.error().message));
  return finish(*run, false);
}

GitResult run_git(const std::filesystem::path& folder, std::initializer_list<std::string_view> args) {
  std::vector<std::string> list;
  list.reserve(args.size());
  for (const auto a : args) list.emplace_back(a);
  return run_git(folder, list);
}

GitResult rebase_continue(const std::filesystem::path& folder) {
  base::ProcessCommand command = git_command(folder);
  command.arg("-c").arg(fmt::format("core.hooksPath={}", kNullDevice));
  command.arg("-c").arg("core.editor=true").arg("rebase").arg("--continue");
  command.env("GIT_EDITOR", "true").env("EDITOR", "true");
  auto run = base::run_captured(std::move(command));
  if (!run) return std::unexpected(run.error().message);
  return finish(*run, true);
}

std::vector<std::string> git_line_list(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const auto line = base::trim_unicode_space(text.substr(0, end));
    if (!line.empty()) lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::vector<std::string> unmerged_files(const std::filesystem::path& folder) {
  auto out = run_git(folder, {"diff", "--name-only", "--diff-filter=U"});
  if (!out) return {};
  return git_line_list(*out);
}

std::expected<bool, std::string> commit_worktree_changes(const std::filesystem::path& folder, std::string_view label) {
  // The agent's change log of the folder is no part of the work: it stays out of the commit, and so
  // out of every merge of it (the merge back carries its lines over to the main checkout's log).
  const std::string keep_out = fmt::format(":(exclude){}", tools::kChangeLogFile);
  auto status = run_git(folder, {"status", "--porcelain", "--", ".", keep_out});
  if (!status) return std::unexpected(std::move(status.error()));
  if (status->empty()) return false;
  if (auto added = run_git(folder, {"add", "-A", "--", ".", keep_out}); !added)
    return std::unexpected(std::move(added.error()));
  const std::string email = fmt::format("user.email={}", kGitIdentityEmail);
  const std::string name = fmt::format("user.name={}", kGitIdentityName);
  const std::string message = fmt::format("zelt-agent: 委派 {} 工作区变更", label);
  auto committed = run_git(folder, {"-c", name, "-c", email, "commit", "-m", message});
  if (committed) return true;
  if (committed.error().find("nothing to commit") != std::string::npos) return false;
  return std::unexpected(std::move(committed.error()));
}

bool is_git_checkout(const std::filesystem::path& folder) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(folder / ".git", ec));
}

}  // namespace zelt::worktree
