#include "ai/session/delegation/delivery.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "ai/session/delegation/end_testing.hpp"

namespace zelt::delegation {
namespace {

using ::testing::HasSubstr;

constexpr std::string_view kNoteHead =
    "（系统：Agent「coder-name」委派任务已完成。请综合以下结果继续回答用户，勿重复委派同一任务。）\n\n";

class DeliveryTest : public testing::DelegationEndTest {
 protected:
  void deliver(const std::optional<std::string>& call_id, std::string_view body) {
    deliver_delegation_result(session, "coder", "coder-name", call_id, body, clock());
  }
  std::size_t inject() { return inject_delegation_results(session, clock()); }
  const PendingDelegationDelivery& queued() const { return session.pending_delegation_deliveries.at(0); }
};

TEST_F(DeliveryTest, TheBodyReplacesADelegationPlaceholderAndFollowsAnyOtherAnswer) {
  const struct {
    const char* answer;
    std::string expected;
  } cases[] = {
      {"__DELEGATION_BATCH__\n{\"agents\":2}", "✅ body"},
      {"  ", "✅ body"},
      {"已有的回答", "已有的回答\n\n---\n\n✅ body"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    const std::string id = fmt::format("call-{}", ++n);
    session.mutable_history() = {tool_message(id, c.answer), tool_message("other-call", "other")};
    deliver(id, "✅ body");
    EXPECT_EQ(text_of(session.history()[0]), c.expected);
    EXPECT_EQ(text_of(session.history()[1]), "other");
    EXPECT_TRUE(session.pending_delegation_deliveries.empty());
    EXPECT_EQ(log_count(fmt::format("已回注主 Agent tool 回复 (call_id={}, agent=coder-name)", id)), 1u);
  }
}

TEST_F(DeliveryTest, WithoutAParentCallTheNoteGoesInAtOnce) {
  session.mutable_history() = {tool_message("call-1", "__DELEGATION_BATCH__")};
  deliver(std::nullopt, "❌ failed body");
  ASSERT_EQ(session.history().size(), 2u);
  EXPECT_EQ(session.history()[1].role, "user");
  EXPECT_EQ(text_of(session.history()[1]), std::string(kNoteHead) + "❌ failed body");
  EXPECT_TRUE(session.pending_delegation_deliveries.empty());
  EXPECT_EQ(log_count("已注入委派结果到主 Agent 上下文 (agent=coder-name)"), 1u);
}

TEST_F(DeliveryTest, AnItemThatNeverFindsItsMessageBacksOffAndBecomesTheNote) {
  const auto start = static_cast<std::int64_t>(now);
  deliver("call-9", "✅ body");
  EXPECT_EQ(queued(), (PendingDelegationDelivery{"coder", "coder-name", "call-9", "✅ body", 0, start, start}));
  EXPECT_EQ(log_count("未找到委派父 tool 消息 call_id=call-9，已入队重试 (agent=coder-name)"), 1u);

  // One row per run of the injection: when it runs, and what the item holds afterwards.
  const struct {
    std::uint64_t at;
    std::uint32_t attempts;
    std::uint64_t next_retry;
  } runs[] = {
      {0, 1, 2},      {1, 1, 2},      {2, 2, 6},      {6, 3, 14},     {14, 4, 30},
      {30, 5, 62},    {62, 6, 122},   {122, 7, 182},  {181, 7, 182},
  };
  for (const auto& r : runs) {
    SCOPED_TRACE(r.at);
    now = start + r.at;
    EXPECT_EQ(inject(), 0u);
    ASSERT_EQ(session.pending_delegation_deliveries.size(), 1u);
    EXPECT_EQ(queued().attempts, r.attempts);
    EXPECT_EQ(queued().next_retry_at_secs, start + r.next_retry);
  }
  EXPECT_TRUE(session.history().empty());
  now = start + 182;
  EXPECT_EQ(inject(), 1u);
  EXPECT_TRUE(session.pending_delegation_deliveries.empty());
  ASSERT_EQ(session.history().size(), 1u);
  EXPECT_EQ(text_of(session.history()[0]), std::string(kNoteHead) + "✅ body");
}

TEST_F(DeliveryTest, AFirstRetryLateOrAMessageThatAppearedEndsTheWait) {
  const std::uint64_t start = now;
  deliver("call-9", "✅ late");
  now = start + 2000;
  EXPECT_EQ(inject(), 1u) << "2000 seconds after queuing the item is given up on at once";
  EXPECT_EQ(text_of(session.history().back()), std::string(kNoteHead) + "✅ late");

  session.mutable_history() = {};
  deliver("call-7", "✅ found");
  EXPECT_EQ(inject(), 0u);
  session.mutable_history().push_back(tool_message("call-7", "__DELEGATION__:coder"));
  now += 2;
  EXPECT_EQ(inject(), 1u);
  EXPECT_EQ(text_of(session.history()[0]), "✅ found");
  EXPECT_TRUE(session.pending_delegation_deliveries.empty());
}

TEST_F(DeliveryTest, ADeliveredResultSetsTheFlagsOnlyWhenNoDelegationIsActive) {
  const struct {
    const char* name;
    const char* body;
    bool active;
    bool ready;
    bool failed;
  } cases[] = {
      {"failed, none active", " \n❌ 失败", false, true, true},
      {"completed, none active", "✅ 完成", false, true, false},
      {"failed, one still active", "❌ 失败", true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    session.delegation_results_ready = session.delegation_any_failed = false;
    session.active_delegations.clear();
    if (c.active) session.active_delegations.emplace("tester:c2", delegation("tester:c2", "tester", "test"));
    session.mutable_history() = {};
    deliver("call-3", c.body);
    session.mutable_history().push_back(tool_message("call-3", "__DELEGATION__"));
    EXPECT_EQ(inject(), 1u);
    EXPECT_EQ(session.delegation_results_ready, c.ready);
    EXPECT_EQ(session.delegation_any_failed, c.failed);
  }
  session.delegation_results_ready = false;
  session.active_delegations.clear();
  EXPECT_EQ(inject(), 0u) << "an empty queue delivers nothing";
  EXPECT_FALSE(session.delegation_results_ready);
}

class ToolResultTest : public testing::DelegationEndTest {
 protected:
  void SetUp() override {
    DelegationEndTest::SetUp();
    auto coder = delegation("coder:c1", "coder", "write it");
    coder.mutable_messages() = {chat::text_message("user", "brief"),
                                assistant_call("t1", "write_file", R"({"path":"src/a.cpp","content":"x"})"),
                                assistant_call("t2", "write_file", "{not json")};
    session.active_delegations.emplace("coder:c1", std::move(coder));
    session.active_delegations.emplace("tester:c2", delegation("tester:c2", "tester", "test it"));
  }
  const session::History& coder_messages() const { return session.active_delegations.at("coder:c1").messages(); }
};

TEST_F(ToolResultTest, TheResultJoinsTheSubAgentsConversationAndOnlyASuccessRecordsTargets) {
  const struct {
    const char* name;
    std::optional<std::string_view> key;
    const char* call;
    const char* content;
    bool targets;
  } cases[] = {
      {"failed tool", "coder:c1", "t1", "工具执行失败：磁盘已满", false},
      {"refused", "coder:c1", "t1", "❌ 用户拒绝", false},
      {"marker", "coder:c1", "t1", "__TASK_BOARD__\nx", false},
      {"unparsable arguments", "coder:c1", "t2", "ok", false},
      {"found by call id", "nobody:c9", "t1", "wrote 1 file", true},
  };
  std::size_t appended = coder_messages().size();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    session.turn_tracking.evidence.written_files.clear();
    handle_delegation_tool_result(session, c.key, c.call, "write_file", c.content);
    ASSERT_EQ(coder_messages().size(), ++appended);
    const auto& last = coder_messages().back();
    EXPECT_EQ(last.role, "tool");
    EXPECT_EQ(text_of(last), c.content);
    EXPECT_EQ(last.tool_call_id, c.call);
    EXPECT_EQ(last.name, "write_file");
    EXPECT_EQ(session.turn_tracking.evidence.written_files.empty(), !c.targets);
  }
  EXPECT_EQ(session.turn_tracking.evidence.written_files, std::vector<std::string>{"src/a.cpp"});
  EXPECT_THAT(log_text(), HasSubstr("工具结果已注入委派 coder:c1: write_file"));
  EXPECT_TRUE(session.active_delegations.at("tester:c2").messages().empty());
}

TEST_F(ToolResultTest, ACallOfNoDelegationIsOnlyLogged) {
  const auto before = coder_messages();
  handle_delegation_tool_result(session, std::nullopt, "t404", "read_file", "content");
  EXPECT_EQ(coder_messages(), before);
  EXPECT_TRUE(session.turn_tracking.evidence.written_files.empty());
  EXPECT_EQ(log_count("handle_delegation_tool_result: 未找到 call_id=t404 对应的委派"), 1u);
  EXPECT_EQ(log_count("工具结果已注入委派"), 0u);
}

}  // namespace
}  // namespace zelt::delegation
