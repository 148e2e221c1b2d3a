#include "ai/checkpoints/checkpoint_create.hpp"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "ai/checkpoints/checkpoint_git.hpp"
#include "ai/checkpoints/checkpoint_testing.hpp"
#include "ai/conversation/turn_journal.hpp"
#include "ai/secret_guard/secret_registration.hpp"
#include "ai/tasks/project_key.hpp"

namespace zelt::checkpoints {
namespace {

using testing::capture_of;
using testing::GitRepo;
using testing::read_file;

TEST(GitCheckpoint, SnapshotLeavesIndexTreeAndBranchAloneAndHoldsTheWorkingTree) {
  GitRepo repo;
  repo.write("a.txt", "one\n");
  repo.write(".gitignore", "*.log\n");
  repo.git({"add", "."});
  repo.git({"commit", "-q", "-m", "first"});
  repo.write("a.txt", "changed\n");        // unstaged change
  repo.write("b.txt", "staged\n");         // staged new file
  repo.git({"add", "b.txt"});
  repo.write("c.txt", "untracked\n");      // untracked, not ignored
  repo.write("noise.log", "ignored\n");    // ignored
  repo.write(".zelt-agent/state.json", "{}");  // the project's own folder
  const auto head = repo.git({"rev-parse", "HEAD"});
  const auto status = repo.git({"status", "--porcelain"});
  const auto staged = repo.git({"diff", "--cached"});
  // A temporary folder of this test's own, so that other tests' snapshots running at the same time
  // leave nothing in the folder looked at below.
  std::string private_tmp = (std::filesystem::temp_directory_path() / "checkpoint-tmp-XXXXXX").string();
  ASSERT_NE(::mkdtemp(private_tmp.data()), nullptr);
  const char* outer = std::getenv("TMPDIR");
  const std::optional<std::string> outer_tmp = outer ? std::optional<std::string>(outer) : std::nullopt;
  ::setenv("TMPDIR", private_tmp.c_str(), 1);

  auto meta = create_git_checkpoint(capture_of("conv-1"), repo.root(), {});
  ASSERT_TRUE(meta) << meta.error().message;

  EXPECT_EQ(repo.git({"rev-parse", "HEAD"}), head);
  EXPECT_EQ(repo.git({"status", "--porcelain"}), status);
  EXPECT_EQ(repo.git({"diff", "--cached"}), staged);
  EXPECT_EQ(read_file(repo.root() / "a.txt"), "changed\n");

  const std::string ref = "refs/zelt-agent/checkpoints/" + meta->id;
  EXPECT_EQ(meta->git.checkpoint_ref, ref);
  EXPECT_EQ(repo.git({"rev-parse", ref}), meta->git.commit.value_or(""));
  EXPECT_EQ(repo.git({"log", "-1", "--format=%s|%an|%P", ref}),
            "zelt-agent checkpoint " + meta->id + "|Pelora Zelt|" + head);
  EXPECT_EQ(repo.git({"ls-tree", "-r", "--name-only", ref}), ".gitignore\na.txt\nb.txt\nc.txt");
  EXPECT_EQ(repo.git({"show", ref + ":a.txt"}), "changed");
  EXPECT_EQ(meta->git.head, head);
  EXPECT_EQ(meta->git.branch, "main");
  EXPECT_TRUE(meta->git.dirty);
  EXPECT_EQ(meta->git.included_files, 4u);
  EXPECT_EQ(meta->git.skipped_files, 1u);
  EXPECT_EQ(meta->files.mode, "git_tree");
  EXPECT_EQ(meta->files.count, 4u);
  EXPECT_EQ(meta->notes, "");

  // No temporary index is left behind.
  for (const auto& entry : std::filesystem::directory_iterator(private_tmp))
    EXPECT_FALSE(entry.path().filename().string().starts_with("pelora-checkpoint-index-")) << entry.path();
  if (outer_tmp)
    ::setenv("TMPDIR", outer_tmp->c_str(), 1);
  else
    ::unsetenv("TMPDIR");
  std::filesystem::remove_all(private_tmp);

  // Written: the folder's two files and the index line; listed and loadable.
  const auto folder = checkpoint_project_dir(tasks::project_key(repo.root())) / meta->id;
  EXPECT_TRUE(std::filesystem::exists(folder / "conversation.json"));
  auto loaded = load_checkpoint(repo.root(), meta->id);
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_EQ(*loaded, *meta);
  const auto listed = list_checkpoints(repo.root());
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0], *meta);
}

TEST(GitCheckpoint, RepositoryWithoutCommitsHasNoParentAndEmptyHead) {
  GitRepo repo;
  repo.write("new.txt", "x");
  auto meta = create_git_checkpoint(capture_of("conv-2"), repo.root(), {});
  ASSERT_TRUE(meta) << meta.error().message;
  EXPECT_EQ(meta->git.head, "");
  ASSERT_TRUE(meta->git.checkpoint_ref);
  EXPECT_EQ(repo.git({"log", "-1", "--format=%P", *meta->git.checkpoint_ref}), "");
  EXPECT_EQ(repo.git({"ls-tree", "-r", "--name-only", *meta->git.checkpoint_ref}), "new.txt");
  EXPECT_EQ(meta->files.mode, "git_tree");
}

TEST(GitCheckpoint, FolderOutsideGitAndNoRootGiveConversationOnlyCheckpoints) {
  zelt::testing::ScopedTempDir plain;
  CheckpointRequest request;
  request.notes = "before";
  auto meta = create_git_checkpoint(capture_of("conv-3", 4), plain.path(), request);
  ASSERT_TRUE(meta) << meta.error().message;
  EXPECT_EQ(meta->files.mode, "none");
  EXPECT_EQ(meta->notes, "before\n非 git 项目：P0-1b 未启用文件副本。");
  EXPECT_FALSE(meta->git.checkpoint_ref);
  EXPECT_EQ(meta->turn_id, "turn-4");

  auto none = create_git_checkpoint(capture_of("conv-3"), std::nullopt, {});
  ASSERT_TRUE(none) << none.error().message;
  EXPECT_EQ(none->project_key, "no-project");
  EXPECT_EQ(none->notes, "");
  EXPECT_EQ(list_checkpoints(std::nullopt).size(), 1u);
}

TEST(GitCheckpoint, LabelsSummaryAndCounts) {
  zelt::testing::ScopedTempDir plain;
  // A value in the vault is what the masking knows to hide.
  const std::string key = "hunter2-Sup3r-checkpoint";
  secret_guard::vault_register_secret(key, "manual", "manual", "", "", "");
  struct Case {
    std::optional<std::string> label;
    CheckpointKind kind;
    std::string expected;  // empty: only checked to hide the key
  } cases[] = {{std::nullopt, CheckpointKind::Manual, "手动检查点"},
               {"   ", CheckpointKind::TurnEnd, "回合结束（自动）"},
               {"", CheckpointKind::PreDestructive, "回滚前安全检查点"},
               {"  my label  ", CheckpointKind::Manual, "my label"},
               {"key " + key, CheckpointKind::Manual, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label.value_or("(none)"));
    CheckpointRequest request;
    request.kind = c.kind;
    request.label = c.label;
    auto meta = create_git_checkpoint(capture_of("conv-4"), plain.path(), request);
    ASSERT_TRUE(meta) << meta.error().message;
    if (!c.expected.empty()) {
      EXPECT_EQ(meta->label, c.expected);
    } else {
      EXPECT_EQ(meta->label.find(key), std::string::npos) << meta->label;
      EXPECT_TRUE(meta->label.starts_with("key ")) << meta->label;
    }
  }

  auto capture = capture_of("conv-4");
  capture.snapshot.rolling_summary = "  " + std::string(501, 's') + "\n";
  capture.snapshot.api_messages.resize(3);
  capture.snapshot.ui_messages.resize(2);
  capture.snapshot.ui_messages.back().msg_id = "m-last";
  auto meta = create_git_checkpoint(capture, plain.path(), {});
  ASSERT_TRUE(meta) << meta.error().message;
  EXPECT_EQ(meta->conversation.summary, std::string(500, 's') + "…");
  EXPECT_EQ(meta->conversation.message_count, 3u);
  EXPECT_EQ(meta->conversation.last_message_id, "m-last");
  EXPECT_EQ(meta->schema_version, 2u);
  EXPECT_EQ(meta->id.size(), 32u);
  EXPECT_EQ(meta->id.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(GitCheckpoint, JournalEventOnlyForJournalTurnIds) {
  zelt::testing::ScopedTempDir plain;
  struct Case {
    std::string conversation;
    std::optional<std::string> turn;
    bool event;
  } cases[] = {{"conv-j1", "j-7", true}, {"conv-j2", "turn-3", false}, {"conv-j3", std::nullopt, false},
               {"conv-j4", "j", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.conversation);
    CheckpointRequest request;
    request.turn_id = c.turn;
    auto meta = create_git_checkpoint(capture_of(c.conversation), plain.path(), request);
    ASSERT_TRUE(meta) << meta.error().message;
    const auto path = conversation::journal_path(c.conversation);
    ASSERT_TRUE(path);
    EXPECT_EQ(std::filesystem::exists(*path), c.event);
    if (c.event) {
      const auto text = read_file(*path);
      EXPECT_NE(text.find("\"checkpoint_id\":\"" + meta->id + "\""), std::string::npos) << text;
      EXPECT_NE(text.find("\"source\":\"checkpoint_v2\""), std::string::npos) << text;
      EXPECT_NE(text.find("\"status\":\"manual\""), std::string::npos) << text;
    }
  }
}

TEST(GitCheckpoint, GitRunnerReportsTheFailingCommandAndListsWorktreeFiles) {
  GitRepo repo;
  repo.write("b.txt", "b");
  repo.write("a/x.txt", "x");
  repo.write(".gitignore", "skip.txt\n");
  repo.write("skip.txt", "s");
  repo.git({"add", "b.txt"});
  auto files = list_worktree_files(repo.root());
  ASSERT_TRUE(files) << files.error().message;
  EXPECT_EQ(*files, (std::vector<std::string>{".gitignore", "a/x.txt", "b.txt"}));
  auto bad = run_checkpoint_git(repo.root(), {"rev-parse", "--verify", "nosuchref"});
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().message.starts_with("git rev-parse --verify nosuchref 失败: ")) << bad.error().message;
}

}  // namespace
}  // namespace zelt::checkpoints

namespace zelt::checkpoints {
namespace {

// A label from outside that is not UTF-8 cannot be a line of the index: the creation stops with
// the index error and the index keeps the lines it had.
TEST(GitCheckpoint, ALabelThatIsNotUtf8StopsTheCreationAndLeavesTheIndexAsItWas) {
  GitRepo repo;
  repo.write("a.txt", "one\n");
  repo.git({"add", "."});
  repo.git({"commit", "-q", "-m", "first"});
  auto first = create_git_checkpoint(capture_of("conv-1"), repo.root(), {});
  ASSERT_TRUE(first) << first.error().message;
  const auto index = checkpoint_project_dir(first->project_key) / kCheckpointIndexFile;
  const std::string before = read_file(index);

  CheckpointRequest bad;
  bad.label = std::string("标签\xff");
  auto refused = create_git_checkpoint(capture_of("conv-1"), repo.root(), bad);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, checkpoint_index_error("the checkpoint record holds text that is not UTF-8"));
  EXPECT_EQ(read_file(index), before);
}

}  // namespace
}  // namespace zelt::checkpoints
