#include "ai/conversation/conversation_meta.hpp"

#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "ai/conversation/conversation_testing.hpp"

namespace zelt::conversation {
namespace {

using testing::ConversationStoreTest;

TEST(ConversationMetaTest, TitlesAreTrimmedJoinedAndCutAtThirtyCharacters) {
  const struct {
    std::optional<std::string_view> title;
    const char* expected;
  } cases[] = {
      {"一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十", "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十"},
      {"一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十X", "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十…"},
      {"  fix\nbug  ", "fix bug"},
      {"   \n ", "新对话"},
      {std::nullopt, "新对话"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(new_conversation_meta("assistant", std::nullopt, c.title).title, c.expected);
  }
}

TEST(ConversationMetaTest, FreshMetaHasAVersionFourIdAndOneTimeForBoth) {
  const ConversationMeta m = new_conversation_meta("developer", std::nullopt, "x", 1700000000);
  EXPECT_EQ(m.id.size(), 36u);
  EXPECT_EQ(m.id[14], '4');
  EXPECT_EQ(m.created_at, 1700000000);
  EXPECT_EQ(m.updated_at, 1700000000);
  EXPECT_EQ(m.agent_id, "developer");
  EXPECT_EQ(m.project_root, "");
  EXPECT_EQ(m.turn_count, 0u);
  EXPECT_EQ(record::to_text_compact(m).find("imported_at"), std::string::npos);
}

TEST_F(ConversationStoreTest, ProjectRootsHaveOneNormalForm) {
  zelt::testing::ScopedTempDir dir;
  const std::string plain = normalize_project_root(dir.path().string());
  EXPECT_EQ(normalize_project_root("  " + dir.path().string() + "//  "), plain);
  EXPECT_EQ(normalize_project_root(dir.path().string() + "\\"), plain);
  EXPECT_EQ(normalize_project_root("   "), "");
  EXPECT_EQ(normalize_project_root("///"), "");
  EXPECT_EQ(normalize_project_root("/no/such/folder/"), "/no/such/folder");
}

TEST(ConversationMetaTest, IdsThatAreNoPlainFileNameAreRefused) {
  for (const char* id : {"", ".", "..", "index", "../x", "a/b", "a\\b", "c:d"}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(is_valid_conversation_id(id));
    EXPECT_FALSE(conversation_snapshot_path(id).has_value());
  }
  EXPECT_TRUE(is_valid_conversation_id("index2"));
  EXPECT_EQ(conversation_snapshot_path("abc")->filename(), "abc.json");
}

TEST(TopicEntry, TheFirstEntryOfTheIdWithItsUtcDate) {
  std::vector<ConversationMeta> entries(3);
  entries[0].id = "a";
  entries[0].title = "first";
  entries[0].updated_at = 0;
  entries[1].id = "b";
  entries[1].title = "second";
  entries[1].updated_at = 1741348800;  // 2025-03-07 12:00 UTC
  entries[2].id = "a";
  entries[2].title = "later copy";
  EXPECT_EQ(topic_entry("a", entries), (TopicEntry{"first", "a", "1970-01-01"}));
  EXPECT_EQ(topic_entry("b", entries), (TopicEntry{"second", "b", "2025-03-07"}));
  EXPECT_FALSE(topic_entry("A", entries).has_value()) << "ids compare exactly";
  EXPECT_FALSE(topic_entry("a", {}).has_value());
  entries[1].updated_at = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(topic_entry("b", entries)->date, "") << "a time that is no date";
}

}  // namespace
}  // namespace zelt::conversation
