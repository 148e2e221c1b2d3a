#include "ai/slash/pending_argument.hpp"

#include <gtest/gtest.h>

namespace zelt::slash {
namespace {

using namespace std::chrono_literals;
using Kind = MissingArgumentKind;

class PendingArgumentStoreTest : public ::testing::Test {
 protected:
  std::chrono::steady_clock::time_point now_{std::chrono::hours(1)};
  PendingArgumentStore store_{[this] { return now_; }};
};

TEST_F(PendingArgumentStoreTest, EntriesExpireAtThreeHundredSeconds) {
  store_.record("telegram:1", Kind::SearchQuery);
  now_ += 299900ms;
  EXPECT_EQ(store_.peek("telegram:1"), Kind::SearchQuery);
  now_ += 100ms;
  EXPECT_EQ(store_.peek("telegram:1"), std::nullopt);

  store_.record("telegram:2", Kind::TopicTitle);
  now_ += 300s;
  EXPECT_EQ(store_.take("telegram:2"), std::nullopt);
}

TEST_F(PendingArgumentStoreTest, RecordReplacesTakeRemovesClearIgnoresAge) {
  store_.record("", Kind::AgentId);
  EXPECT_EQ(store_.peek(""), std::nullopt);
  store_.record("s", Kind::AgentId);
  now_ += 200s;
  store_.record("s", Kind::SteerText);  // a fresh entry: its own age starts now
  now_ += 200s;
  EXPECT_EQ(store_.take("s"), Kind::SteerText);
  EXPECT_EQ(store_.take("s"), std::nullopt);
  store_.record("t", Kind::ToolsSubcommand);
  store_.clear("t");
  EXPECT_EQ(store_.peek("t"), std::nullopt);
  EXPECT_EQ(store_.peek("other"), std::nullopt);
}

TEST(PendingArgumentLine, RepliesBecomeCommandLines) {
  const struct {
    Kind kind;
    const char* reply;
    std::optional<std::string> line;
  } cases[] = {
      {Kind::TopicTitle, "跳过", std::string("/new\u200B")},
      {Kind::TopicTitle, " Skip ", std::string("/new\u200B")},
      {Kind::TopicTitle, "周报", std::string("/new 周报")},
      {Kind::ToolsSubcommand, "", std::string("/tools reload")},
      {Kind::ToolsSubcommand, "/help", std::string("/help")},
      {Kind::ToolsSubcommand, "market", std::string("/tools market")},
      {Kind::SteerText, " go left ", std::string("/steer go left")},
      {Kind::SearchQuery, "报错", std::string("/search 报错")},
      {Kind::AgentId, "developer", std::string("/agent developer")},
      {Kind::AgentId, "取消", std::nullopt},
      {Kind::SearchQuery, "CANCEL", std::nullopt},
      {Kind::TopicTitle, "/cancel", std::nullopt},
      {Kind::SteerText, "取消了吧", std::string("/steer 取消了吧")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    EXPECT_EQ(pending_argument_line(c.kind, c.reply), c.line);
  }
  EXPECT_EQ(pending_argument_line(Kind::TopicTitle, "skip")->size(), 7u);
}

}  // namespace
}  // namespace zelt::slash
