// The pinned topics against a real file of a temporary data directory.
#include "ai/remote/topics.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/testing/file_text.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::remote {
namespace {

class RemoteTopics : public ::testing::Test {
 protected:
  zelt::testing::ScopedTempDir dir_;
  zelt::testing::ScopedEnv data_{"ZELT_DATA_DIR", dir_.path().string()};
  static std::string file() { return zelt::testing::read_file(remote_topics_path()); }
};

TEST_F(RemoteTopics, PinsAreCheckedTrimmedAndWrittenInKeyOrder) {
  const std::string source_256(256, 's');
  const std::string id_128 = std::string(126, 'a') + "-_";
  const struct {
    std::string source, id;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {std::string(257, 's'), "c1", "远程 source 为空或过长"},
      {" \t ", "c1", "远程 source 为空或过长"},
      {source_256, "c1", nullptr},
      {"tg:1", "a b", "非法话题 id"},
      {"tg:1", "a.b", "非法话题 id"},
      {"tg:1", "a/b", "非法话题 id"},
      {"tg:1", "话题", "非法话题 id"},
      {"tg:1", "", "非法话题 id"},
      {"tg:1", id_128 + "x", "非法话题 id"},
      {"tg:1", id_128, nullptr},
      {" tg:2 ", "  Topic-2_b  ", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source.substr(0, 10) + " / " + c.id.substr(0, 10));
    const auto set = set_topic_for_source(c.source, c.id);
    if (c.error) {
      ASSERT_FALSE(set);
      EXPECT_EQ(set.error().message, c.error);
    } else {
      EXPECT_TRUE(set);
    }
  }
  EXPECT_EQ(topic_for_source("tg:2"), "Topic-2_b");
  EXPECT_EQ(topic_for_source(" tg:1"), id_128);
  EXPECT_EQ(topic_for_source(std::string(257, 's')), std::nullopt);
  EXPECT_EQ(file(), fmt::format("{{\n  \"topics\": {{\n    \"{}\": \"c1\",\n    \"tg:1\": \"{}\",\n    \"tg:2\": "
                                "\"Topic-2_b\"\n  }}\n}}",
                                source_256, id_128));
}

TEST_F(RemoteTopics, The257thPinPushesOutTheSmallestSourceKey) {
  for (int i = 0; i < 256; ++i) ASSERT_TRUE(set_topic_for_source(fmt::format("src:{:03}", i), "c"));
  ASSERT_TRUE(set_topic_for_source("src:999", "c"));
  const auto topics = load_remote_topics();
  EXPECT_EQ(topics.size(), 256u);
  EXPECT_FALSE(topics.contains("src:000"));
  EXPECT_TRUE(topics.contains("src:999"));
  // A new source that sorts first is itself the one pushed out.
  ASSERT_TRUE(set_topic_for_source("aaa", "c"));
  EXPECT_FALSE(load_remote_topics().contains("aaa"));
  EXPECT_TRUE(load_remote_topics().contains("src:001"));
}

TEST_F(RemoteTopics, ClearingWritesOnlyWhenThereIsAPin) {
  ASSERT_TRUE(set_topic_for_source("tg:1", "c1"));
  const auto before = std::filesystem::last_write_time(remote_topics_path());
  const std::string text = file();
  std::filesystem::last_write_time(remote_topics_path(), before - std::chrono::hours(1));
  clear_topic_for_source("tg:9");
  clear_topic_for_source("  ");
  EXPECT_EQ(std::filesystem::last_write_time(remote_topics_path()), before - std::chrono::hours(1));
  EXPECT_EQ(file(), text);
  clear_topic_for_source(" tg:1 ");
  EXPECT_EQ(topic_for_source("tg:1"), std::nullopt);
  EXPECT_EQ(file(), "{\n  \"topics\": {}\n}");
}

TEST_F(RemoteTopics, UnreadableFilesReadAsNoPinsAndTheNextPinReplacesThem) {
  const char* files[] = {"{}", "not json", "[]", R"({"topics":{"tg:1":5}})"};
  for (const char* text : files) {
    SCOPED_TRACE(text);
    zelt::testing::write_file(remote_topics_path(), text);
    EXPECT_TRUE(load_remote_topics().empty());
    EXPECT_EQ(topic_for_source("tg:1"), std::nullopt);
    ASSERT_TRUE(set_topic_for_source("tg:2", "c2"));
    EXPECT_EQ(load_remote_topics(), (std::map<std::string, std::string>{{"tg:2", "c2"}}));
  }
}

}  // namespace
}  // namespace zelt::remote
