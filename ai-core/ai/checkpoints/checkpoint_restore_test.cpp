#include "ai/checkpoints/checkpoint_restore.hpp"

#include <filesystem>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "ai/checkpoints/checkpoint_create.hpp"
#include "ai/checkpoints/checkpoint_testing.hpp"

namespace zelt::checkpoints {
namespace {

using testing::capture_of;
using testing::GitRepo;
using testing::read_file;

// A committed repository with an ignore rule and a checkpoint of its present state.
struct Checkpointed {
  GitRepo repo;
  CheckpointV2Meta meta;
  Checkpointed() {
    repo.write("keep.txt", "keep\n");
    repo.write("gone.txt", "gone\n");
    repo.write(".gitignore", "*.log\n");
    repo.git({"add", "."});
    repo.git({"commit", "-q", "-m", "first"});
    auto made = create_git_checkpoint(capture_of("conv-r"), repo.root(), {});
    EXPECT_TRUE(made) << (made ? "" : made.error().message);
    if (made) meta = *made;
  }
  bool exists(const std::string& relative) const { return std::filesystem::exists(repo.root() / relative); }
};

TEST(CheckpointPreview, ShowsNoDifferenceThenCutsTheDiffAndTheOutsideList) {
  Checkpointed c;
  auto clean = preview_checkpoint(c.repo.root(), c.meta.id);
  ASSERT_TRUE(clean) << clean.error().message;
  EXPECT_EQ(*clean, fmt::format("检查点 {} · 手动检查点 · {}\n对话: 0 条 · 计划 v0 · 契约 v0\n"
                                "文件差异（checkpoint → 当前 worktree）:\n  （无差异）\n",
                                c.meta.id, c.meta.created_at));

  // 100 committed files changed after a second checkpoint: the stat has more than 80 lines.
  for (int i = 0; i < 100; ++i) c.repo.write(fmt::format("d/f{:03}.txt", i), "a\n");
  c.repo.git({"add", "."});
  c.repo.git({"commit", "-q", "-m", "many"});
  auto second = create_git_checkpoint(capture_of("conv-r"), c.repo.root(), {});
  ASSERT_TRUE(second) << second.error().message;
  for (int i = 0; i < 100; ++i) c.repo.write(fmt::format("d/f{:03}.txt", i), "b\n");
  for (int i = 0; i < 41; ++i) c.repo.write(fmt::format("new/n{:02}.txt", i), "n");
  c.repo.write("noise.log", "ignored");
  auto preview = preview_checkpoint(c.repo.root(), second->id);
  ASSERT_TRUE(preview) << preview.error().message;
  const auto diff_at = preview->find("文件差异");
  const auto outside_at = preview->find("检查点外文件 41 个（restore 需 force=true 才会删除）:\n");
  ASSERT_NE(diff_at, std::string::npos);
  ASSERT_NE(outside_at, std::string::npos) << *preview;
  const std::string diff = preview->substr(diff_at, outside_at - diff_at);
  EXPECT_EQ(std::count(diff.begin(), diff.end(), '\n'), 1 + 80);
  EXPECT_NE(preview->find("  - new/n39.txt\n"), std::string::npos);
  EXPECT_EQ(preview->find("new/n40.txt"), std::string::npos);
  EXPECT_EQ(preview->find("noise.log"), std::string::npos);
}

TEST(CheckpointPreview, WithoutFileSnapshotAndUnknownId) {
  zelt::testing::ScopedTempDir plain;
  auto meta = create_git_checkpoint(capture_of("conv-p"), plain.path(), {});
  ASSERT_TRUE(meta) << meta.error().message;
  auto preview = preview_checkpoint(plain.path(), meta->id);
  ASSERT_TRUE(preview) << preview.error().message;
  EXPECT_TRUE(preview->ends_with("文件: 该检查点未启用文件快照（P0-1a）。\n")) << *preview;
  EXPECT_TRUE(preview_checkpoint(plain.path(), "nope").error().message.starts_with("读取检查点 nope 失败"));
}

TEST(CheckpointRestore, RefusesOutsideFilesUntilForcedAndBringsBackTheCheckpointContent) {
  Checkpointed c;
  std::filesystem::remove(c.repo.root() / "gone.txt");
  c.repo.write("keep.txt", "edited\n");
  c.repo.write("extra.txt", "new\n");
  c.repo.write("noise.log", "ignored\n");
  const auto head = c.repo.git({"rev-parse", "HEAD"});

  auto refused = restore_checkpoint_files(c.repo.root(), c.meta, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "当前有 1 个检查点外文件，未删除。先 `checkpoint(action=preview, id=...)` 查看，确认后可传 force=true：\n"
            "extra.txt");
  EXPECT_EQ(read_file(c.repo.root() / "keep.txt"), "edited\n");
  EXPECT_FALSE(c.exists("gone.txt"));

  auto restored = restore_checkpoint_files(c.repo.root(), c.meta, true);
  ASSERT_TRUE(restored) << restored.error().message;
  EXPECT_EQ(*restored, "已从 git tree 恢复文件（3 个文件）；删除检查点外文件 1 个。对话恢复留 P0-1c。");
  EXPECT_EQ(read_file(c.repo.root() / "keep.txt"), "keep\n");
  EXPECT_EQ(read_file(c.repo.root() / "gone.txt"), "gone\n");
  EXPECT_FALSE(c.exists("extra.txt"));
  EXPECT_TRUE(c.exists("noise.log"));
  EXPECT_EQ(c.repo.git({"rev-parse", "HEAD"}), head);
  EXPECT_EQ(c.repo.git({"status", "--porcelain"}), "");
}

TEST(CheckpointRestore, NeedsAGitTree) {
  CheckpointV2Meta none;
  zelt::testing::ScopedTempDir plain;
  EXPECT_EQ(restore_checkpoint_files(plain.path(), none, true).error().message,
            "该检查点没有 git 文件快照，无法恢复文件（P0-1a 仅对话）");
  none.files.mode = "git_tree";
  EXPECT_EQ(restore_checkpoint_files(plain.path(), none, true).error().message, "检查点缺少 git tree");
}

}  // namespace
}  // namespace zelt::checkpoints
