// The statistics file: what reads as empty, what a save writes, and the pin flag.
#include "ai/skills/skill_stats.hpp"

#include <fstream>
#include <optional>

#include <sys/wait.h>
#include <unistd.h>

#include <limits>

#include <gtest/gtest.h>

#include "base/file_bytes.hpp"
#include "base/testing/record_reads.hpp"

namespace zelt::skills {
namespace {

class SkillStatsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::remove_all(skill_stats_path().parent_path());
  }
  static void write(const std::string& text) {
    std::filesystem::create_directories(skill_stats_path().parent_path());
    std::ofstream(skill_stats_path(), std::ios::binary) << text;
  }
};

TEST_F(SkillStatsTest, WhatTheFileReadsAs) {
  EXPECT_EQ(load_skill_stats(), SkillStatsStore{});
  const struct {
    const char* text;
    SkillStatsStore expected;
  } cases[] = {
      {"{}", {}},
      {"not json", {}},
      {R"({"stats": {"a": {"use_count": 2}}})", {{{"a", SkillStats{.use_count = 2}}}}},
      {R"({"stats": {"a": [3, 40, true, false]}, "other": 1})",
       {{{"a", SkillStats{.use_count = 3, .last_used_secs = 40, .pinned = true}}}}},
      {R"({"stats": {"a": {"use_count": "many"}}})", {}},
      {R"({"stats": {}} trailing)", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    write(c.text);
    EXPECT_EQ(load_skill_stats(), c.expected);
  }
}

TEST(SkillStatsRecord, EdgesOfTheStoreAndItsEntries) {
  using S = SkillStats;
  const struct {
    const char* text;
    std::optional<SkillStatsStore> expected;
    const char* error;
  } cases[] = {
      {"{}", SkillStatsStore{}, ""},
      {"[]", SkillStatsStore{}, ""},
      {R"({"stats": {}})", SkillStatsStore{}, ""},
      {R"({"stats": {"review": {}}})", SkillStatsStore{{{"review", S{}}}}, ""},
      {R"({"stats": {"a": {"use_count": 1}, "a": {"use_count": 5}}})", SkillStatsStore{{{"a", S{.use_count = 5}}}}, ""},
      {R"({"stats": {"a": [3, 1700000000, true]}})",
       SkillStatsStore{{{"a", S{.use_count = 3, .last_used_secs = 1700000000, .pinned = true}}}}, ""},
      {R"({"stats": {"review": {"use_count": -1}}})", std::nullopt,
       "invalid value: integer `-1`, expected u64 at line 1 column 37"},
      {R"({"stats": {"review": {"use_count": 2.0}}})", std::nullopt,
       "invalid type: floating point `2.0`, expected u64 at line 1 column 38"},
      {R"({"stats": {"review": {"pinned": 1}}})", std::nullopt,
       "invalid type: integer `1`, expected a boolean at line 1 column 33"},
      {R"({"stats": {"review": {"pinned": null}}})", std::nullopt,
       "invalid type: null, expected a boolean at line 1 column 36"},
      {R"({"stats": null})", std::nullopt, "invalid type: null, expected a map at line 1 column 14"},
      {R"({"stats": [{"use_count": 1}]})", std::nullopt, "invalid type: sequence, expected a map at line 1 column 10"},
      {R"({"stats": {"a": [1, 2, false, false, 5]}})", std::nullopt, "trailing characters at line 1 column 38"},
      {R"({"stats": {}, "stats": {}})", std::nullopt, "duplicate field `stats` at line 1 column 21"},
      {"7", std::nullopt, "invalid type: integer `7`, expected struct SkillStatsStore at line 1 column 1"},
      {R"({"stats": {"a": 7}})", std::nullopt,
       "invalid type: integer `7`, expected struct SkillStats at line 1 column 17"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    zelt::testing::expect_read_or_refusal(record::from_text<SkillStatsStore>(c.text), c.expected, c.error);
  }
}

TEST_F(SkillStatsTest, SaveWritesIndentedJsonThatLoadsBack) {
  SkillStatsStore store;
  store.stats["b"] = SkillStats{.use_count = 1, .last_used_secs = 9, .pinned = false, .archived = true};
  ASSERT_TRUE(save_skill_stats(store));
  auto text = base::read_file_bytes(skill_stats_path());
  ASSERT_TRUE(text && *text);
  EXPECT_EQ(**text,
            "{\n  \"stats\": {\n    \"b\": {\n      \"use_count\": 1,\n      \"last_used_secs\": 9,\n"
            "      \"pinned\": false,\n      \"archived\": true\n    }\n  }\n}");
  EXPECT_EQ(load_skill_stats(), store);
}

TEST_F(SkillStatsTest, PinningClearsArchivedAndUnpinningLeavesIt) {
  SkillStatsStore store;
  store.stats["old"] = SkillStats{.use_count = 4, .last_used_secs = 5, .archived = true};
  set_skill_pinned_flag(store, "old", true);
  EXPECT_EQ(store.stats["old"], (SkillStats{.use_count = 4, .last_used_secs = 5, .pinned = true}));
  store.stats["old"].archived = true;
  set_skill_pinned_flag(store, "old", false);
  EXPECT_EQ(store.stats["old"], (SkillStats{.use_count = 4, .last_used_secs = 5, .archived = true}));
  set_skill_pinned_flag(store, "new", false);
  EXPECT_EQ(store.stats.at("new"), SkillStats{});
}


TEST(SkillStatBadges, PinCountAndIdlenessInBothLanguages) {
  constexpr std::int64_t kNow = 10'000'000;
  const SkillStatsStore store{{
      {"never", SkillStats{0, 0, false, false}},
      {"idle", SkillStats{2, kNow - 2592000, false, false}},
      {"fresh", SkillStats{2, kNow - 2591999, false, false}},
      {"pinned-old", SkillStats{3, 1, true, false}},
  }};
  const struct {
    const char* id;
    config::PromptLanguage language;
    const char* badges;
  } cases[] = {
      {"absent", config::PromptLanguage::Zh, ""},
      {"never", config::PromptLanguage::Zh, ""},
      {"idle", config::PromptLanguage::Zh, " · 使用 2 次 · ⚠ 闲置"},
      {"idle", config::PromptLanguage::En, " · used 2× · ⚠ idle"},
      {"fresh", config::PromptLanguage::Zh, " · 使用 2 次"},
      {"pinned-old", config::PromptLanguage::Zh, " · 📌 · 使用 3 次"},
      {"pinned-old", config::PromptLanguage::En, " · 📌 · used 3×"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(skill_stat_badges(store, c.id, kNow, c.language), c.badges);
  }
  EXPECT_FALSE(skill_is_idle(store, "idle", std::numeric_limits<std::int64_t>::min()));
}

TEST_F(SkillStatsTest, AUseCountsShowsAnArchivedSkillAgainAndSaturates) {
  SkillStatsStore store{{{"a", SkillStats{std::numeric_limits<std::uint64_t>::max(), 5, true, true}},
                         {"b", SkillStats{1, 5, false, true}}}};
  EXPECT_TRUE(skill_is_archived(store, "b"));
  EXPECT_FALSE(skill_is_archived(store, "a"));
  EXPECT_FALSE(skill_is_archived(store, "none"));
  record_skill_use(store, "a", 100);
  record_skill_use(store, "b", 100);
  record_skill_use(store, "c", 100);
  EXPECT_EQ(store.stats["a"], (SkillStats{std::numeric_limits<std::uint64_t>::max(), 100, true, false}));
  EXPECT_EQ(store.stats["b"], (SkillStats{2, 100, false, false}));
  EXPECT_EQ(store.stats["c"], (SkillStats{1, 100, false, false}));
}

TEST_F(SkillStatsTest, TwoProcessesCountingAtOnceLoseNoUse) {
  const auto count_uses = [] {
    for (int i = 0; i < 50; ++i) record_skill_use_and_save("shared");
  };
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    count_uses();
    ::_exit(0);
  }
  count_uses();
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(load_skill_stats().stats.at("shared").use_count, 100u);
}

}  // namespace
}  // namespace zelt::skills
