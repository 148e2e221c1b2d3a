#include "ai/checkpoints/checkpoint_store.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "ai/checkpoints/checkpoint_testing.hpp"
#include "ai/tasks/project_key.hpp"
#include "base/testing/enumeration_words.hpp"

namespace zelt::checkpoints {
namespace {

using testing::read_file;
using testing::meta_of;
using testing::store;
using testing::write_file;

std::vector<std::string> ids_of(const std::vector<CheckpointV2Meta>& list) {
  std::vector<std::string> ids;
  for (const auto& m : list) ids.push_back(m.id);
  return ids;
}

TEST(CheckpointStore, RecordsRoundTripWithKeysInOrder) {
  CheckpointV2Meta meta;
  meta.id = "abc";
  meta.kind = CheckpointKind::PreDestructive;
  meta.git.checkpoint_ref = "refs/zelt-agent/checkpoints/abc";
  const auto text = record::to_text_compact(meta);
  EXPECT_TRUE(text.starts_with(R"({"schema_version":2,"id":"abc","project_key":"","created_at":0,"turn_id":"")"))
      << text;
  EXPECT_NE(text.find(R"("kind":"pre_destructive")"), std::string::npos);
  EXPECT_NE(text.find(R"("ai_description":null,"git":{"head":"")"), std::string::npos);
  EXPECT_TRUE(text.ends_with(R"("memory":{"digest":""},"notes":""})")) << text;
  auto back = record::from_text<CheckpointV2Meta>(record::to_text_pretty(meta));
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, meta);
}

TEST(CheckpointStore, ListingSkipsBadLinesFallsBackToMetaFilesAndKeepsIndexOrderWithinASecond) {
  zelt::testing::ScopedTempDir project;
  const auto root = project.path();
  // "b" and "c" share a second: index order holds; "a" is newest.
  store(root, {meta_of("b", 100, root), meta_of("c", 100, root), meta_of("a", 200, root)}, "\n   \n{not json\n");
  EXPECT_EQ(ids_of(list_checkpoints(root)), (std::vector<std::string>{"a", "b", "c"}));

  std::filesystem::remove(checkpoint_project_dir(tasks::project_key(root)) / kCheckpointIndexFile);
  auto from_folders = ids_of(list_checkpoints(root));
  EXPECT_EQ(from_folders.front(), "a");
  std::sort(from_folders.begin(), from_folders.end());
  EXPECT_EQ(from_folders, (std::vector<std::string>{"a", "b", "c"}));

  zelt::testing::ScopedTempDir empty;
  EXPECT_TRUE(list_checkpoints(empty.path()).empty());
}

TEST(CheckpointStore, LoadingGivesItsThreeErrorsAndNeverLooksUpAnUnplainId) {
  zelt::testing::ScopedTempDir project;
  const auto root = project.path();
  store(root, {meta_of("good", 1, root)}, "");
  const auto folder = checkpoint_project_dir(tasks::project_key(root));
  write_file(folder / "other" / kCheckpointMetaFile, record::to_text_pretty(meta_of("good", 1, root)));
  write_file(folder / "broken" / kCheckpointMetaFile, "{");
  // A meta.json one level up would be found by ".." if it were looked up.
  write_file(folder.parent_path() / kCheckpointMetaFile, record::to_text_pretty(meta_of("..", 1, root)));

  auto good = load_checkpoint(root, "good");
  ASSERT_TRUE(good) << good.error().message;
  EXPECT_EQ(good->id, "good");
  EXPECT_EQ(load_checkpoint(root, "other").error().message, "检查点 other 的 meta.id 不一致");
  EXPECT_TRUE(load_checkpoint(root, "broken").error().message.starts_with("解析检查点 broken 失败: "));
  for (const std::string id : {"missing", "..", "a/b", ".", ""}) {
    SCOPED_TRACE(id);
    auto loaded = load_checkpoint(root, id);
    ASSERT_FALSE(loaded);
    EXPECT_TRUE(loaded.error().message.starts_with("读取检查点 " + id + " 失败: ")) << loaded.error().message;
  }
}

TEST(CheckpointStore, RelativeAndAbsoluteRootsShareOneFolderAndNoRootHasItsOwn) {
  zelt::testing::ScopedTempDir project;
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(project.path());
  const auto relative = tasks::project_key(std::filesystem::path("."));
  std::filesystem::current_path(previous);
  EXPECT_EQ(relative, tasks::project_key(project.path()));
  EXPECT_EQ(checkpoint_project_dir(tasks::project_key(std::nullopt)).filename(), "no-project");
}

TEST(CheckpointKind, ReadsExactlyItsStoredWordsInOrder) {
  zelt::testing::expect_enumeration_words<CheckpointKind>({"manual", "turn_end", "pre_destructive"});
}

}  // namespace
}  // namespace zelt::checkpoints
