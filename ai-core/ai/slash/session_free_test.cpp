#include "ai/slash/session_free.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ai/conversation_fts/fts_testing.hpp"
#include "ai/slash/slash_executor.hpp"

namespace zelt::slash {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

class SearchCommandTest : public conversation_fts::testing::FtsTest {
 protected:
  void SetUp() override {
    FtsTest::SetUp();
    remove_index_file();
    use_fts_hooks();
  }
};

TEST_F(SearchCommandTest, BlankQueriesAnswerTheUsage) {
  for (const char* query : {"", "   ", "\t\n"}) {
    SCOPED_TRACE(query);
    EXPECT_EQ(run_search_command(query, std::nullopt, std::nullopt), "用法：/search <关键词>");
  }
}

TEST_F(SearchCommandTest, WithoutASessionEveryAgentIsSearched) {
  const auto a = save_conversation("部署笔记", "讨论了灰度发布的顺序", "alpha");
  const auto b = save_conversation("另一个", "灰度发布失败的复盘", "beta");
  const std::string reply = run_search_command("  灰度发布 ", std::nullopt, std::nullopt);
  EXPECT_THAT(reply, StartsWith("找到 2 条话题（查询：灰度发布）："));
  EXPECT_THAT(reply, HasSubstr(fmt::format("- `{}` · 部署笔记 · agent=alpha\n  ", a.meta.id)));
  EXPECT_THAT(reply, HasSubstr(fmt::format("- `{}` · 另一个 · agent=beta\n  ", b.meta.id)));
  EXPECT_THAT(reply, HasSubstr("【灰度发布】"));
}

TEST_F(SearchCommandTest, InsideASessionTheSearchKeepsToItsAgentAndProject) {
  const auto mine = save_conversation("我的", "向量数据库选型", "alpha", "/nowhere/proj");
  save_conversation("别的项目", "向量数据库选型", "alpha", "/nowhere/other");
  save_conversation("别的助手", "向量数据库选型", "beta", "/nowhere/proj");
  session::Session session;
  session.agent_id = "alpha";
  session.workspace_root = "/nowhere/proj/";
  const std::string reply = run_slash_command(session, cmd::Search{"向量数据库"}, std::nullopt);
  EXPECT_THAT(reply, StartsWith("找到 1 条话题（查询：向量数据库）："));
  EXPECT_THAT(reply, HasSubstr(mine.meta.id));
}

TEST_F(SearchCommandTest, NothingFoundAndFailuresAreReplies) {
  save_conversation("t", "一些内容");
  EXPECT_EQ(run_search_command("没有的词语", std::nullopt, std::nullopt), "没有找到与「没有的词语」匹配的历史话题。");
  remove_index_file();
  std::filesystem::create_directories(conversation_fts::fts_db_path());
  EXPECT_EQ(run_search_command("一些内容", std::nullopt, std::nullopt), "会话搜索失败: unable to open database file");
  std::filesystem::remove_all(conversation_fts::fts_db_path());
}

}  // namespace
}  // namespace zelt::slash
