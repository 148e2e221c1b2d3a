#include "ai/checkpoints/checkpoint_cleanup.hpp"

#include <filesystem>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "ai/checkpoints/checkpoint_create.hpp"
#include "ai/checkpoints/checkpoint_store.hpp"
#include "ai/checkpoints/checkpoint_testing.hpp"

namespace zelt::checkpoints {
namespace {

using testing::GitRepo;
using testing::meta_of;
using testing::read_file;
using testing::store;

constexpr std::int64_t kNow = 1'000'000'000;
constexpr std::int64_t kDay = 86400;

CheckpointV2Meta kind_of(CheckpointV2Meta meta, CheckpointKind kind) {
  meta.kind = kind;
  meta.label = std::string(default_checkpoint_label(kind));
  return meta;
}

std::vector<std::string> listed_ids(const std::optional<std::filesystem::path>& root) {
  std::vector<std::string> ids;
  for (const auto& m : list_checkpoints(root)) ids.push_back(m.id);
  return ids;
}

TEST(CheckpointCleanup, SelectsPerKindBeyondKeepAndPastTheAge) {
  zelt::testing::ScopedTempDir project;
  const auto root = project.path();
  std::vector<CheckpointV2Meta> metas;
  for (int i = 0; i < 11; ++i)
    metas.push_back(kind_of(meta_of(fmt::format("t{:02}", i), kNow - 100 + i, root), CheckpointKind::TurnEnd));
  for (int i = 0; i < 3; ++i)
    metas.push_back(kind_of(meta_of(fmt::format("p{}", i), kNow - 50 + i, root), CheckpointKind::PreDestructive));
  metas.push_back(kind_of(meta_of("m-old", kNow - 400 * kDay, root), CheckpointKind::Manual));
  store(root, metas, "");

  struct Case {
    std::string name;
    CleanupSettings settings;
    std::string expected;
  } cases[] = {
      {"keep 10, no age", {.keep = 10, .max_age_days = 0, .include_manual = false, .dry_run = true},
       "将清理以下检查点（dry_run=true，未删除）：\n  - t00 · TurnEnd · 回合结束（自动） · 0 天前\n"
       "确认后请传 dry_run=false（工具会再次走确认流）。\n"},
      {"manual by age only when included", {.keep = 20, .max_age_days = 30, .include_manual = true, .dry_run = true},
       "将清理以下检查点（dry_run=true，未删除）：\n  - m-old · Manual · 手动检查点 · 400 天前\n"
       "确认后请传 dry_run=false（工具会再次走确认流）。\n"},
      {"keep 0 and age 0 remove nothing", {.keep = 0, .max_age_days = 0, .include_manual = true, .dry_run = true},
       "没有需要清理的检查点（共 15 个；保留每种自动检查点最新 0 个 / 0 天）。"},
      {"defaults", {}, "没有需要清理的检查点（共 15 个；保留每种自动检查点最新 20 个 / 30 天）。"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = cleanup_checkpoints(root, c.settings, kNow);
    ASSERT_TRUE(reply) << reply.error().message;
    EXPECT_EQ(*reply, c.expected);
  }
  EXPECT_EQ(list_checkpoints(root).size(), 15u);
}

TEST(CheckpointCleanup, AnOldNewestIsSelectedAndRemovalKeepsBrokenLinesAndDropsRefs) {
  GitRepo repo;
  repo.write("a.txt", "a");
  CheckpointRequest turn_end;
  turn_end.kind = CheckpointKind::TurnEnd;
  auto kept = create_git_checkpoint(testing::capture_of("c"), repo.root(), turn_end);
  auto old = create_git_checkpoint(testing::capture_of("c"), repo.root(), turn_end);
  ASSERT_TRUE(kept && old);
  // Age the second one by rewriting the index with an old time, and drop its folder: its ref must
  // still go.
  const auto folder = checkpoint_project_dir(old->project_key);
  auto aged = *old;
  aged.created_at = kept->created_at - 31 * kDay;  // the two may straddle a second
  testing::write_file(folder / kCheckpointIndexFile,
                      "{broken\n" + record::to_text_compact(*kept) + "\n" + record::to_text_compact(aged) + "\n");
  std::filesystem::remove_all(folder / old->id);

  auto reply = cleanup_checkpoints(repo.root(), {.keep = 20, .max_age_days = 30, .include_manual = false, .dry_run = false},
                                   kept->created_at);
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(*reply, fmt::format("已清理以下检查点：\n  - {} · TurnEnd · 回合结束（自动） · 31 天前\n共删除 1 个。\n", old->id));
  EXPECT_EQ(read_file(folder / kCheckpointIndexFile), "{broken\n" + record::to_text_compact(*kept) + "\n");
  EXPECT_EQ(listed_ids(repo.root()), std::vector<std::string>{kept->id});
  EXPECT_EQ(repo.git({"for-each-ref", "--format=%(refname)", "refs/zelt-agent/checkpoints"}),
            "refs/zelt-agent/checkpoints/" + kept->id);

  zelt::testing::ScopedTempDir empty;
  EXPECT_EQ(*cleanup_checkpoints(empty.path(), {}, kNow), "暂无检查点，无需清理。");
}

}  // namespace
}  // namespace zelt::checkpoints
