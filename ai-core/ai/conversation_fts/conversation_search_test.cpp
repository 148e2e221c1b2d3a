#include "ai/conversation_fts/conversation_search.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ai/conversation_fts/fts_testing.hpp"

namespace zelt::conversation_fts {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

class ConversationSearchTest : public testing::FtsTest {
 protected:
  void SetUp() override {
    FtsTest::SetUp();
    remove_index_file();
  }
  void add_row(std::string_view id, std::string_view title, std::string_view body, std::string_view agent = "assistant",
               std::optional<std::string> root = std::string(), std::int64_t updated_at = 1700000000) {
    sqlite::Database db = open_index();
    ASSERT_TRUE(upsert_fts_row(db, id, agent, root, title, body, updated_at));
  }
  Result<std::vector<ConversationSearchHit>> search(std::string_view query,
                                                    std::optional<std::string_view> agent = std::nullopt,
                                                    std::optional<std::string_view> project = std::nullopt,
                                                    std::size_t limit = 8) {
    return search_conversations(fts_db_path(), query, agent, project, limit);
  }
  std::vector<std::string> ids_of(std::string_view query, std::optional<std::string_view> agent = std::nullopt,
                                  std::optional<std::string_view> project = std::nullopt) {
    auto hits = search(query, agent, project);
    EXPECT_TRUE(hits) << hits.error().message;
    std::vector<std::string> ids;
    if (hits)
      for (const auto& h : *hits) ids.push_back(h.conv_id);
    std::sort(ids.begin(), ids.end());
    return ids;
  }
};

TEST_F(ConversationSearchTest, EmptyQueriesAreRefused) {
  for (const char* query : {"", "   \t\n", "\x01\x02\x03", " \x01\x1f\x7f "}) {
    SCOPED_TRACE(query);
    auto hits = search(query);
    ASSERT_FALSE(hits);
    EXPECT_EQ(hits.error().message, "搜索词为空");
  }
}

TEST_F(ConversationSearchTest, PhraseSearchMarksTheMatchInTheBody) {
  add_row("c1", "部署", "昨天我们讨论了数据库迁移的步骤，然后决定周五上线。");
  add_row("c2", "别的", "完全无关的内容");
  auto hits = search("数据库迁移");
  ASSERT_TRUE(hits) << hits.error().message;
  ASSERT_EQ(hits->size(), 1u);
  EXPECT_EQ((*hits)[0].conv_id, "c1");
  EXPECT_EQ((*hits)[0].title, "部署");
  EXPECT_EQ((*hits)[0].agent_id, "assistant");
  EXPECT_EQ((*hits)[0].updated_at, 1700000000);
  EXPECT_THAT((*hits)[0].snippet, HasSubstr("【数据库迁移】"));
}

TEST_F(ConversationSearchTest, ShortQueriesAndPhraseMissesFallBackToThePattern) {
  add_row("title-hit", "关于发布", "正文");
  add_row("body-hit", "无", "这里提到发布计划");
  add_row("star", "星号", "look at xa*by here");
  // Two characters: only the pattern search, anywhere in title or body; the extract is the body's start.
  auto hits = search("发布");
  ASSERT_TRUE(hits);
  ASSERT_EQ(hits->size(), 2u);
  for (const auto& hit : *hits) EXPECT_THAT(hit.snippet, Not(HasSubstr("【")));
  // "a*b" is the phrase "a b", which no body holds; the pattern finds the text as written,
  // ignoring the case of ASCII letters.
  EXPECT_THAT(ids_of("a*b"), ElementsAre("star"));
  EXPECT_THAT(ids_of("XA*B"), ElementsAre("star"));
}

TEST_F(ConversationSearchTest, NothingFoundRendersTheNoMatchText) {
  add_row("c1", "t", "一些文字");
  auto hits = search("完全不存在的词");
  ASSERT_TRUE(hits);
  EXPECT_TRUE(hits->empty());
  EXPECT_EQ(render_search_hits("完全不存在的词", *hits), "没有找到与「完全不存在的词」匹配的历史话题。");
}

TEST_F(ConversationSearchTest, LimitIsRaisedToOneAndCappedAtThirty) {
  {
    sqlite::Database db = open_index();
    for (int i = 0; i < 35; ++i)
      ASSERT_TRUE(upsert_fts_row(db, fmt::format("c{}", i), "assistant", std::string(), "t", "共同的关键内容", i));
  }
  const struct { std::size_t limit; std::size_t expected; } cases[] = {{0, 1}, {1, 1}, {8, 8}, {30, 30}, {100, 30}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    for (const char* query : {"关键内容", "关键"}) {
      auto hits = search(query, std::nullopt, std::nullopt, c.limit);
      ASSERT_TRUE(hits);
      EXPECT_EQ(hits->size(), c.expected);
    }
  }
}

TEST_F(ConversationSearchTest, AgentAndProjectFilters) {
  add_row("a-root", "t", "共享词语", "alpha", std::string("/nowhere/proj-a"));
  add_row("b-root", "t", "共享词语", "beta", std::string("/nowhere/proj-a"));
  add_row("a-none", "t", "共享词语", "alpha", std::nullopt);
  add_row("a-empty", "t", "共享词语", "alpha", std::string());
  for (const char* query : {"共享词语", "共享"}) {
    SCOPED_TRACE(query);
    EXPECT_THAT(ids_of(query, ""), ElementsAre("a-empty", "a-none", "a-root", "b-root"));
    EXPECT_THAT(ids_of(query, "alpha"), ElementsAre("a-empty", "a-none", "a-root"));
    // A trailing separator is not part of the normal form; rows without a root never match a root.
    EXPECT_THAT(ids_of(query, std::nullopt, "/nowhere/proj-a\\"), ElementsAre("a-root", "b-root"));
    EXPECT_THAT(ids_of(query, "alpha", "/nowhere/proj-a/"), ElementsAre("a-root"));
    EXPECT_THAT(ids_of(query, std::nullopt, "  "), ElementsAre("a-empty", "a-none", "a-root", "b-root"));
  }
}

TEST_F(ConversationSearchTest, QueryTextNeverBecomesStatementText) {
  add_row("c1", "t", "it's \"quoted\" 100% sure_thing");
  for (const char* query : {"it's", "\"quoted\"", "100%", "sure_thing", "'); DROP TABLE conversation_fts; --"}) {
    SCOPED_TRACE(query);
    EXPECT_TRUE(search(query));
  }
  EXPECT_THAT(ids_of("\"quoted\""), ElementsAre("c1"));
  EXPECT_THAT(ids_of("100%"), ElementsAre("c1"));
  EXPECT_EQ(row_ids().size(), 1u);
}

TEST_F(ConversationSearchTest, AnUnopenableDatabaseFailsTheSearch) {
  const auto dir = fts_db_path().parent_path() / "as-folder.sqlite";
  std::filesystem::create_directories(dir);
  auto hits = search_conversations(dir, "任何词", std::nullopt, std::nullopt, 8);
  ASSERT_FALSE(hits);
  EXPECT_EQ(hits.error().message, "unable to open database file");
}

TEST(RenderSearchHits, TwoLinesPerHitWithUntitledAndOneLineSnippets) {
  const std::vector<ConversationSearchHit> hits = {
      {"c1", "", "assistant", "第一行\n第二行", 1},
      {"c2#archive-1-0", "归档（压缩前）· T", "ops", "【词】", 2},
  };
  EXPECT_EQ(render_search_hits("词", hits),
            "找到 2 条话题（查询：词）：\n"
            "- `c1` · (无标题) · agent=assistant\n  第一行 第二行\n"
            "- `c2#archive-1-0` · 归档（压缩前）· T · agent=ops\n  【词】");
}

}  // namespace
}  // namespace zelt::conversation_fts
