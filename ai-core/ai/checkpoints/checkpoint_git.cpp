#include "ai/checkpoints/checkpoint_git.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/process.hpp"
#include "base/process_command.hpp"
#include "base/utf8.hpp"

namespace zelt::checkpoints {

namespace {

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> out;
  while (!text.empty()) {
    const auto end = text.find('\n');
    auto line = std::string(base::trim_unicode_space(text.substr(0, end)));
    if (!line.empty()) out.push_back(std::move(line));
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
  }
  return out;
}

// Removes the temporary index on every path out of the snapshot.
struct TemporaryIndex {
  std::filesystem::path path;
  ~TemporaryIndex() {
    std::error_code ec;
    std::filesystem::remove(path, ec);
  }
};

}  // namespace

Result<std::string> run_checkpoint_git(const std::filesystem::path& root, const std::vector<std::string>& arguments,
                                       const GitEnvironment& environment) {
  base::ProcessCommand command;
  command.program = "git";
  command.arguments = arguments;
  command.current_dir(root);
  for (const auto& [name, value] : environment) command.env(name, value);
  auto output = base::run_captured(std::move(command));
  if (!output) return std::unexpected(Error::format("运行 git 失败: {}", output.error().message));
  if (!output->status.success()) {
    return std::unexpected(Error::format("git {} 失败: {}", fmt::join(arguments, " "),
                                         std::string(base::trim_unicode_space(base::decode_utf8_lossy(output->err)))));
  }
  return std::string(base::trim_unicode_space(base::decode_utf8_lossy(output->out)));
}

Result<std::vector<std::string>> git_lines(const std::filesystem::path& root, const std::vector<std::string>& arguments) {
  auto out = ZELT_TRY(run_checkpoint_git(root, arguments));
  return split_lines(out);
}

Result<std::vector<std::string>> list_worktree_files(const std::filesystem::path& root) {
  auto files = ZELT_TRY(git_lines(root, {"ls-files"}));
  auto untracked = ZELT_TRY(git_lines(root, {"ls-files", "--others", "--exclude-standard"}));
  files.insert(files.end(), untracked.begin(), untracked.end());
  std::sort(files.begin(), files.end());
  files.erase(std::unique(files.begin(), files.end()), files.end());
  return files;
}

std::optional<Result<GitSnapshot>> take_git_snapshot(const std::filesystem::path& root, std::string_view id) {
  auto inside = run_checkpoint_git(root, {"rev-parse", "--is-inside-work-tree"});
  if (!inside || *inside != "true") return std::nullopt;
  GitSnapshot snap;
  auto head = run_checkpoint_git(root, {"rev-parse", "--verify", "HEAD"});
  if (auto branch = run_checkpoint_git(root, {"rev-parse", "--abbrev-ref", "HEAD"})) snap.git.branch = *branch;
  if (auto status = run_checkpoint_git(root, {"status", "--porcelain"})) snap.git.dirty = !status->empty();

  TemporaryIndex index{std::filesystem::temp_directory_path() / ("pelora-checkpoint-index-" + new_checkpoint_id())};
  {
    std::error_code ec;
    std::filesystem::remove(index.path, ec);
  }
  const GitEnvironment with_index{{"GIT_INDEX_FILE", index.path.string()}};
  auto fail = [](Error e) -> std::optional<Result<GitSnapshot>> { return Result<GitSnapshot>(std::unexpected(std::move(e))); };

  auto read = head ? run_checkpoint_git(root, {"read-tree", "HEAD"}, with_index)
                   : run_checkpoint_git(root, {"read-tree", "--empty"}, with_index);
  if (!read) return fail(read.error());
  if (auto added = run_checkpoint_git(root, {"add", "-A", "--", ".", ":(exclude).zelt-agent"}, with_index); !added)
    return fail(added.error());
  auto tree = run_checkpoint_git(root, {"write-tree"}, with_index);
  if (!tree) return fail(tree.error());

  std::vector<std::string> commit_args{"commit-tree", *tree};
  if (head) {
    commit_args.push_back("-p");
    commit_args.push_back(*head);
  }
  commit_args.push_back("-m");
  commit_args.push_back(fmt::format("zelt-agent checkpoint {}", id));
  const GitEnvironment identity{{"GIT_AUTHOR_NAME", std::string(kCheckpointGitName)},
                                {"GIT_AUTHOR_EMAIL", std::string(kCheckpointGitEmail)},
                                {"GIT_COMMITTER_NAME", std::string(kCheckpointGitName)},
                                {"GIT_COMMITTER_EMAIL", std::string(kCheckpointGitEmail)}};
  auto commit = run_checkpoint_git(root, commit_args, identity);
  if (!commit) return fail(commit.error());
  const std::string ref = fmt::format("{}{}", kCheckpointRefPrefix, id);
  if (auto updated = run_checkpoint_git(root, {"update-ref", ref, *commit}); !updated) return fail(updated.error());
  auto listed = git_lines(root, {"ls-tree", "-r", "--name-only", *tree});
  if (!listed) return fail(listed.error());

  std::uint64_t skipped = 0;
  if (auto ignored = run_checkpoint_git(root, {"status", "--ignored", "--porcelain"})) {
    for (const auto& line : split_lines(*ignored))
      if (line.starts_with("!!")) ++skipped;
  }
  snap.git.head = head ? *head : std::string{};
  snap.git.tree = *tree;
  snap.git.commit = *commit;
  snap.git.checkpoint_ref = ref;
  snap.git.included_files = listed->size();
  snap.git.skipped_files = skipped;
  snap.files.mode = "git_tree";
  snap.files.count = listed->size();
  return Result<GitSnapshot>(std::move(snap));
}

}  // namespace zelt::checkpoints
