// The curator's report, archiving and pinning on a real statistics file, at an injected time.
#include "memory/skills/skill_curator.hpp"

#include <gtest/gtest.h>

namespace zelt::memory {
namespace {

using skills::SkillStats;

constexpr std::int64_t kNow = 1'800'000'000;

base::WallClock clock_at(std::int64_t secs) {
  return [secs] { return base::WallTime(std::chrono::seconds(secs)); };
}

class SkillCuratorTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::remove(skills::skill_stats_path()); }
  static void store(std::map<std::string, SkillStats> stats) {
    ASSERT_TRUE(skills::save_skill_stats(skills::SkillStatsStore{std::move(stats)}));
  }
  static SkillStats entry(const std::string& id) { return skills::load_skill_stats().stats.at(id); }
  const base::WallClock now = clock_at(kNow);
};

TEST_F(SkillCuratorTest, IdleFromThirtyDaysUnlessPinnedOrNeverUsed) {
  store({{"fresh", {.use_count = 1, .last_used_secs = kNow - 2591999}},
         {"idle", {.use_count = 2, .last_used_secs = kNow - 2592000}},
         {"pinned", {.use_count = 3, .last_used_secs = kNow - 9999999, .pinned = true}},
         {"never", {}}});
  const std::vector<std::string> ids = {"fresh", "idle", "pinned", "never", "unknown"};
  EXPECT_EQ(skill_curator_report(ids, ids, now),
            "# Skills Curator\npin 保护的技能不会被归档；归档只打标，不删除 SKILL.md。\n闲置阈值：30 天未使用。\n\n"
            "## 使用情况\n"
            "- `fresh` 使用 1 次，上次 2591999 秒前\n"
            "- `idle` 使用 2 次，上次 2592000 秒前 ⚠闲置\n"
            "- 📌 `pinned` 使用 3 次，上次 9999999 秒前\n"
            "- `never` 使用 0 次，上次 从未\n"
            "- `unknown` 使用 0 次，上次 从未\n"
            "\n命令：`/skill pin <id>` · `/skill unpin <id>` · `/skill archive`");
  EXPECT_EQ(archive_idle_skills(ids, now), "✅ 已归档 1 项：\nidle");
  EXPECT_TRUE(entry("idle").archived);
  for (const char* id : {"fresh", "pinned", "never"}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(entry(id).archived);
  }
  EXPECT_EQ(skills::load_skill_stats().stats.count("unknown"), 0u);
}

TEST_F(SkillCuratorTest, TheArchivedSectionAndPinning) {
  store({{"zeta", {.use_count = 1, .last_used_secs = 100}},
         {"Alpha", {.use_count = 1, .last_used_secs = 100}},
         {"beta", {.use_count = 1, .last_used_secs = 100, .archived = true}}});
  const std::vector<std::string> ids = {"zeta", "beta", "Alpha"};
  // Byte order: upper case first; an archived entry still idle is collected again.
  EXPECT_EQ(archive_idle_skills(ids, now), "✅ 已归档 3 项：\nAlpha\nbeta\nzeta");
  const std::vector<std::string> loaded = {"beta"};
  const std::string report = skill_curator_report(loaded, ids, now);
  EXPECT_NE(report.find("\n\n## 已归档（`/skill pin <id>` 可恢复）\n- `zeta`\n- `beta`\n- `Alpha`\n\n命令："),
            std::string::npos)
      << report;

  EXPECT_EQ(set_skill_pinned("beta", true), "✅ 已 pin 技能 `beta`（不会被归档）");
  EXPECT_EQ(entry("beta"), (SkillStats{.use_count = 1, .last_used_secs = 100, .pinned = true}));
  EXPECT_EQ(skill_curator_report(loaded, ids, now).find("- `beta`"), std::string::npos);
  EXPECT_EQ(set_skill_pinned("beta", false), "已取消 pin `beta`");
  EXPECT_EQ(entry("beta"), (SkillStats{.use_count = 1, .last_used_secs = 100}));

  EXPECT_EQ(set_skill_pinned("ghost", false), "已取消 pin `ghost`");
  EXPECT_EQ(entry("ghost"), SkillStats{});
}

TEST_F(SkillCuratorTest, NothingIdleStillSavesAndNoSkillsReportsSo) {
  EXPECT_FALSE(std::filesystem::exists(skills::skill_stats_path()));
  const std::vector<std::string> ids = {"a"};
  EXPECT_EQ(archive_idle_skills(ids, now),
            "没有需要归档的闲置技能（未 pin 且 30 天未使用的自定义/文件技能才会归档）。");
  EXPECT_TRUE(std::filesystem::exists(skills::skill_stats_path()));
  EXPECT_EQ(skill_curator_report({}, ids, now),
            "# Skills Curator\npin 保护的技能不会被归档；归档只打标，不删除 SKILL.md。\n闲置阈值：30 天未使用。\n\n"
            "当前没有可用技能。");
}

TEST_F(SkillCuratorTest, AFailedSaveIsTheReply) {
  // A folder where the file should be: the write cannot replace it.
  std::filesystem::create_directories(skills::skill_stats_path());
  const std::vector<std::string> ids = {"a"};
  EXPECT_TRUE(archive_idle_skills(ids, now).starts_with("归档保存失败: "));
  EXPECT_TRUE(set_skill_pinned("a", true).starts_with("保存失败: "));
  std::filesystem::remove_all(skills::skill_stats_path());
}

}  // namespace
}  // namespace zelt::memory
