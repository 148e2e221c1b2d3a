// The statistics file: what reads as empty, what a save writes, and the pin flag.
#include "ai/skills/skill_stats.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "base/file_bytes.hpp"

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
      {R"({"stats": {"a": {"use_count": 2}}})", {{{"a", SkillStat{.use_count = 2}}}}},
      {R"({"stats": {"a": [3, 40, true, false]}, "other": 1})",
       {{{"a", SkillStat{.use_count = 3, .last_used_secs = 40, .pinned = true}}}}},
      {R"({"stats": {"a": {"use_count": "many"}}})", {}},
      {R"({"stats": {}} trailing)", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    write(c.text);
    EXPECT_EQ(load_skill_stats(), c.expected);
  }
}

TEST_F(SkillStatsTest, SaveWritesIndentedJsonThatLoadsBack) {
  SkillStatsStore store;
  store.stats["b"] = SkillStat{.use_count = 1, .last_used_secs = 9, .pinned = false, .archived = true};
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
  store.stats["old"] = SkillStat{.use_count = 4, .last_used_secs = 5, .archived = true};
  set_skill_pinned_flag(store, "old", true);
  EXPECT_EQ(store.stats["old"], (SkillStat{.use_count = 4, .last_used_secs = 5, .pinned = true}));
  store.stats["old"].archived = true;
  set_skill_pinned_flag(store, "old", false);
  EXPECT_EQ(store.stats["old"], (SkillStat{.use_count = 4, .last_used_secs = 5, .archived = true}));
  set_skill_pinned_flag(store, "new", false);
  EXPECT_EQ(store.stats.at("new"), SkillStat{});
}

}  // namespace
}  // namespace zelt::skills
