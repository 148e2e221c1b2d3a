#include "ai/session/tool_batch_close.hpp"

#include <gtest/gtest.h>

#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"

namespace zelt::session {
namespace {

chat::ChatMessage assistant_with_calls(std::initializer_list<const char*> ids) {
  chat::ChatMessage message = chat::text_message("assistant", "");
  message.tool_calls.emplace();
  for (const char* id : ids) message.tool_calls->push_back(chat::ToolCall{id, "function", {"read_file", "{}", {}}});
  return message;
}

chat::ChatMessage result(const char* id) {
  auto message = chat::text_message("tool", std::string("out ") + id);
  message.tool_call_id = id;
  message.name = "read_file";
  return message;
}

// A session with a paused batch of calls a and b: the stashed assistant message, the user
// message before it, and the calls still pending.
Session paused(std::vector<PendingToolCall> pending) {
  Session session;
  session.mutable_history().push_back(chat::text_message("user", "go"));
  session.stashed_batch.assistant = assistant_with_calls({"a", "b"});
  session.pending_tool_calls = std::move(pending);
  return session;
}

TEST(ToolBatchClose, TheAssistantMessageReturnsOnlyOnceNothingIsPending) {
  auto session = paused({{"a", "read_file", ""}, {"b", "read_file", ""}});
  session.pending_tool_calls.erase(session.pending_tool_calls.begin());
  session.mutable_history().push_back(result("a"));
  session.stashed_batch.result_call_ids.push_back("a");
  commit_tool_batch_results(session);
  EXPECT_EQ(session.history().size(), 2u) << "one call still waits";
  EXPECT_TRUE(session.stashed_batch.assistant);

  session.pending_tool_calls.clear();
  session.mutable_history().push_back(chat::text_message("user", "（系统提示：注入）"));
  session.mutable_history().push_back(result("b"));
  session.stashed_batch.result_call_ids.push_back("b");
  commit_tool_batch_results(session);
  const auto& history = session.history();
  ASSERT_EQ(history.size(), 5u);
  EXPECT_TRUE(history[1].has_tool_calls()) << "in front of the first result, not at the end";
  EXPECT_EQ(history[2].tool_call_id, "a");
  EXPECT_FALSE(session.stashed_batch.assistant);
  EXPECT_TRUE(session.stashed_batch.result_call_ids.empty());
}

TEST(ToolBatchClose, WithNoResultInTheHistoryTheMessageGoesToTheEnd) {
  auto session = paused({});
  session.stashed_batch.result_call_ids = {"x"};
  commit_tool_batch_results(session);
  ASSERT_EQ(session.history().size(), 2u);
  EXPECT_TRUE(session.history().back().has_tool_calls());
}

TEST(ToolBatchClose, FinishWithoutAStashedMessageChangesNothing) {
  Session session;
  session.pending_tool_calls = {{"a", "read_file", ""}};
  session.decided_call_ids = {"a"};
  finish_tool_batch(session);
  EXPECT_EQ(session.pending_tool_calls.size(), 1u);
  EXPECT_EQ(session.decided_call_ids.size(), 1u);
}

TEST(ToolBatchClose, FinishWithUnansweredCallsLeavesAValidHistory) {
  auto session = paused({{"b", "read_file", ""}});
  session.mutable_history().push_back(result("a"));
  session.stashed_batch.result_call_ids = {"a"};
  session.decided_call_ids = {"a"};
  finish_tool_batch(session);
  EXPECT_TRUE(session.pending_tool_calls.empty());
  EXPECT_TRUE(session.decided_call_ids.empty());
  const auto& history = session.history();
  ASSERT_EQ(history.size(), 4u);
  EXPECT_TRUE(history[1].has_tool_calls());
  EXPECT_EQ(history[2].tool_call_id, "a");
  EXPECT_EQ(history[3].tool_call_id, "b");
  EXPECT_EQ(history[3].content, nlohmann::json(std::string(kInterruptedCallText)));
}

TEST(ToolBatchClose, InterruptGivesEachPendingCallTheInterruptedResult) {
  auto session = paused({{"a", "read_file", ""}, {"b", "read_file", ""}});
  interrupt_pending_batch(session);
  EXPECT_TRUE(session.pending_tool_calls.empty());
  const auto& history = session.history();
  ASSERT_EQ(history.size(), 4u);
  EXPECT_TRUE(history[1].has_tool_calls());
  for (std::size_t i : {2u, 3u}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(history[i].role, "tool");
    EXPECT_EQ(history[i].content, nlohmann::json("⏹ 已中断：用户停止了当前批次，该工具未执行。"));
  }
}

// Records the results handed to delegations.
class DelegatedResults : public SessionServices {
 public:
  std::vector<std::vector<std::string>> handed;
  void handle_delegation_tool_result(Session&, std::string_view delegation_id, std::string_view call_id,
                                     std::string_view tool, std::string_view text) override {
    handed.push_back({std::string(delegation_id), std::string(call_id), std::string(tool), std::string(text)});
  }
};

TEST(ToolBatchClose, InterruptHandsASubAgentsPendingCallToItsDelegation) {
  PendingToolCall delegated{"x", "write_file", ""};
  delegated.delegation_id = "coder:call-1";
  auto session = paused({{"a", "read_file", ""}, delegated, {"b", "read_file", ""}});
  auto services = std::make_shared<DelegatedResults>();
  session.services = services;
  interrupt_pending_batch(session);
  EXPECT_EQ(services->handed, (std::vector<std::vector<std::string>>{
                                  {"coder:call-1", "x", "write_file", std::string(kInterruptedCallText)}}));
  std::vector<std::string> answered;
  for (const auto& message : session.history())
    if (message.role == "tool") answered.push_back(*message.tool_call_id);
  EXPECT_EQ(answered, (std::vector<std::string>{"a", "b"})) << "the parent's history answers only its own calls";
}

}  // namespace
}  // namespace zelt::session
