#include "ai/session/delegation/delegation_view.hpp"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "ai/session/session.hpp"

namespace zelt::delegation {
namespace {

chat::ChatMessage view_call_message(std::vector<std::pair<std::string, std::string>> calls) {
  chat::ChatMessage message = chat::text_message("assistant", "");
  message.tool_calls.emplace();
  for (auto& [id, arguments] : calls) {
    chat::ToolCall call;
    call.id = id;
    call.function.name = "read_file";
    call.function.arguments = arguments;
    message.tool_calls->push_back(std::move(call));
  }
  return message;
}

chat::ChatMessage view_result_message(const std::string& id, const std::string& text) {
  chat::ChatMessage message = chat::text_message("tool", text);
  message.tool_call_id = id;
  return message;
}

class DelegationViewTest : public ::testing::Test {
 protected:
  session::History& messages() { return session_.active_delegations["coder:1"].mutable_messages(); }
  DelegationView view() {
    auto built = build_delegation_view(session_, "coder:1");
    EXPECT_TRUE(built);
    return built.value_or(DelegationView{});
  }
  session::Session session_;
};

TEST_F(DelegationViewTest, AKeyThatIsNotActiveHasNoView) {
  EXPECT_FALSE(build_delegation_view(session_, "coder:1"));
  session_.active_delegations["coder:1"].last_model = "m-1";
  const DelegationView empty = view();
  EXPECT_EQ(empty.key, "coder:1");
  EXPECT_EQ(empty.model, "m-1");
  EXPECT_FALSE(empty.last_reply);
  EXPECT_FALSE(build_delegation_view(session_, "coder"));
}

// Recent items keep what says or thinks something; the last reply is the last assistant text.
TEST_F(DelegationViewTest, RecentMessagesAndTheLastReply) {
  for (int i = 0; i < 5; ++i) messages().push_back(chat::text_message("user", fmt::format("早先 {}", i)));
  messages().push_back(chat::text_message("assistant", "先读代码"));
  chat::ChatMessage thinking = chat::text_message("assistant", "  ");
  thinking.reasoning_content = "想一想";
  messages().push_back(thinking);
  chat::ChatMessage blank_thought = chat::text_message("assistant", "改好了");
  blank_thought.reasoning_content = " \n";
  messages().push_back(blank_thought);
  messages().push_back(chat::text_message("user", "   "));
  for (int i = 0; i < 37; ++i) messages().push_back(view_result_message(fmt::format("x{}", i), "ok"));
  const DelegationView shown = view();
  // Of the last 40 messages: the three assistant ones, not the blank user one; the tool results.
  ASSERT_EQ(shown.recent.size(), 2u + 37u);
  EXPECT_EQ(shown.recent[0], (DelegationRecentItem{"assistant", "  ", std::string("想一想")}));
  EXPECT_EQ(shown.recent[1], (DelegationRecentItem{"assistant", "改好了", std::nullopt}));
  EXPECT_EQ(shown.last_reply, "改好了");
  EXPECT_TRUE(shown.tool_calls.empty()) << "results without calls are ignored";
}

TEST_F(DelegationViewTest, ToolCallsShowTheirArgumentsThenTheirOutcome) {
  const std::string long_arguments(300, 'a');
  messages().push_back(view_call_message({{"c1", "{\"path\":\r\n\"a.rs\"}"},
                                          {"c2", long_arguments},
                                          {"c3", "{}"},
                                          {"c4", "{}"},
                                          {"c5", "{}"},
                                          {"c6", "{}"}}));
  const struct {
    const char* id;
    std::string result;
    std::string summary;
    ToolCallStatus status;
  } results[] = {
      {"c2", "Error: no such file", "Error: no such file", ToolCallStatus::Failed},
      {"c3", "❌ 被拒绝", "❌ 被拒绝", ToolCallStatus::Failed},
      {"c4", "✅ 已写入 2 个文件\n- a.rs", "✅ 已写入 2 个文件", ToolCallStatus::Succeeded},
      {"c5", "\n  \n  第一行  \n第二行", "第一行", ToolCallStatus::Succeeded},
      {"c6", std::string(241, ' ') + "late", "", ToolCallStatus::Succeeded},
  };
  for (const auto& r : results) messages().push_back(view_result_message(r.id, r.result));
  messages().push_back(view_result_message("unknown", "Error"));
  const DelegationView shown = view();
  ASSERT_EQ(shown.tool_calls.size(), 6u);
  EXPECT_EQ(shown.tool_calls[0], (ToolCallView{"c1", "read_file", "{\"path\":  \"a.rs\"}", ToolCallStatus::Open}));
  for (std::size_t i = 0; i < std::size(results); ++i) {
    SCOPED_TRACE(results[i].id);
    EXPECT_EQ(shown.tool_calls[i + 1].call_id, results[i].id);
    EXPECT_EQ(shown.tool_calls[i + 1].summary, results[i].summary);
    EXPECT_EQ(shown.tool_calls[i + 1].status, results[i].status);
  }
  // The arguments of c2 before its result came: 120 characters and "…".
  messages().push_back(view_call_message({{"c7", long_arguments}}));
  EXPECT_EQ(view().tool_calls.back().summary, std::string(120, 'a') + "…");
}

TEST_F(DelegationViewTest, OnlyTheLastEightCallsOfTheLastMessagesAreShown) {
  for (int i = 0; i < 50; ++i) messages().push_back(view_call_message({{fmt::format("c{}", i), "{}"}}));
  const DelegationView shown = view();
  ASSERT_EQ(shown.tool_calls.size(), 8u);
  EXPECT_EQ(shown.tool_calls.front().call_id, "c42");
  EXPECT_EQ(shown.tool_calls.back().call_id, "c49");
}

}  // namespace
}  // namespace zelt::delegation
