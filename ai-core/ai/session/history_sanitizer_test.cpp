#include "ai/session/history_sanitizer.hpp"

#include <gtest/gtest.h>

#include "ai/conversation/conversation_testing.hpp"
#include "ai/provider/provider_services.hpp"

namespace zelt::session {
namespace {

using chat::ChatMessage;
using chat::ToolCall;

ChatMessage user(std::string text) { return chat::text_message("user", std::move(text)); }
ChatMessage reply(std::string text) { return chat::text_message("assistant", std::move(text)); }
ToolCall call(std::string id, std::string name = "read_file", std::optional<std::string> signature = std::nullopt) {
  ToolCall c;
  c.id = std::move(id);
  c.function.name = std::move(name);
  c.function.arguments = "{\"path\":\"a\"}";
  c.function.thought_signature = std::move(signature);
  return c;
}
ChatMessage calling(std::vector<ToolCall> calls, std::optional<std::string> text = std::nullopt) {
  ChatMessage m;
  m.role = "assistant";
  if (text) m.content = *text;
  m.tool_calls = std::move(calls);
  return m;
}
ChatMessage result(std::optional<std::string> id, std::optional<std::string> name = std::nullopt,
                   std::string text = "out") {
  ChatMessage m = chat::text_message("tool", std::move(text));
  m.tool_call_id = std::move(id);
  m.name = std::move(name);
  return m;
}

// The roles and ids of a list, for compact comparisons: "a[c1,c2]" "t:c1" "u" "a".
std::vector<std::string> shape(const History& messages) {
  std::vector<std::string> out;
  for (const ChatMessage& m : messages) {
    if (m.role == "tool") {
      out.push_back("t:" + m.tool_call_id.value_or("-"));
    } else if (m.role == "assistant" && m.tool_calls) {
      std::string s = "a[";
      for (std::size_t i = 0; i < m.tool_calls->size(); ++i) s += (i ? "," : "") + (*m.tool_calls)[i].id;
      out.push_back(s + "]");
    } else {
      out.push_back(m.role.substr(0, 1));
    }
  }
  return out;
}

class HistorySanitizerTest : public conversation::testing::ConversationStoreTest {};

TEST_F(HistorySanitizerTest, RepairsEachKindOfHole) {
  using S = std::vector<std::string>;
  const struct {
    const char* name;
    History in;
    S out;
    std::vector<std::string> logs;
  } cases[] = {
      {"orphan results get a synthesised caller and nothing is removed",
       {user("q"), result("c1", "grep"), result("c2"), user("next")},
       {"u", "a[c1,c2]", "t:c1", "t:c2", "u"},
       {"[WARN ] [ai.session] 修补 2 条孤儿 tool 结果：补合成 assistant（工具 grep、unknown_tool）"}},
      {"a user message between the calls and a result: the result moves back",
       {user("q"), calling({call("c1"), call("c2")}), result("c1"), user("steer"), result("c2"), reply("done")},
       {"u", "a[c1,c2]", "t:c1", "t:c2", "u", "a"},
       {"把位置非法的 tool 搬回其 assistant 之后 (call_id=c2)", "sanitize 搬回 1 条被打断的 tool 结果"}},
      {"a result before its caller is removed and the call then dropped",
       {user("q"), result("c1"), calling({call("c1")}, "calls"), reply("r")},
       {"u", "a", "a"},
       {"移除孤立 tool (call_id=c1)：其 assistant 不在历史里", "修复 tool_calls: 1→0", "sanitize 移除 1 条非法 tool 消息"}},
      {"two calls and one result keep one call",
       {user("q"), calling({call("c1"), call("c2")}), result("c2")},
       {"u", "a[c2]", "t:c2"},
       {"修复 tool_calls: 2→1"}},
      {"calls without results and without text: removed",
       {user("q"), calling({call("c1")}), user("again")},
       {"u", "u"},
       {"修复 tool_calls: 1→0", "移除无效 assistant 消息（无 content 且无 tool_calls）"}},
      {"calls without results but with text: a plain reply",
       {user("q"), calling({call("c1")}, "let me look"), user("again")},
       {"u", "a", "u"},
       {"修复 tool_calls: 1→0"}},
      {"a result without call id is removed",
       {user("q"), calling({call("c1")}), result("c1"), result(std::nullopt), result(std::string())},
       {"u", "a[c1]", "t:c1"},
       {"移除无 call_id 的 tool 消息", "sanitize 移除 2 条非法 tool 消息"}},
      {"an empty call list is left as it is",
       {user("q"), calling({}), reply("r")},
       {"u", "a[]", "a"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t start = log_text().size();
    History h = c.in;
    sanitize_history(h);
    EXPECT_EQ(shape(h), c.out);
    const std::string logged = log_text().substr(start);
    for (const std::string& line : c.logs) EXPECT_NE(logged.find(line), std::string::npos) << line << "\n" << logged;
    History again = h;
    sanitize_history(again);
    EXPECT_EQ(again, h) << "a repaired history needs no more repair";
    EXPECT_TRUE(is_well_formed_history(h));
  }
}

TEST_F(HistorySanitizerTest, TheSynthesisedCallerCarriesTheRepairNote) {
  History h{result("c1", "  ")};
  sanitize_history(h);
  ASSERT_EQ(h.size(), 2u);
  EXPECT_EQ(*h[0].content_text(), kHistoryRepairNote);
  ASSERT_EQ(h[0].tool_calls->size(), 1u);
  const ToolCall& made = h[0].tool_calls->front();
  EXPECT_EQ(made.function.name, "unknown_tool") << "a blank name counts as none";
  EXPECT_EQ(made.function.arguments, "{}");
  EXPECT_EQ(made.type, "function");
  EXPECT_FALSE(made.function.thought_signature);
}

TEST_F(HistorySanitizerTest, BlankAndPlaceholderSignaturesAreRemovedOthersStay) {
  History h{user("q"),
            calling({call("c1", "a", "  skip_thought_signature_validator "), call("c2", "b", " "),
                     call("c3", "c", "sig-123")}),
            result("c1"), result("c2"), result("c3")};
  sanitize_history(h);
  EXPECT_FALSE((*h[1].tool_calls)[0].function.thought_signature);
  EXPECT_FALSE((*h[1].tool_calls)[1].function.thought_signature);
  EXPECT_EQ((*h[1].tool_calls)[2].function.thought_signature, "sig-123");
}

TEST_F(HistorySanitizerTest, AWellFormedHistoryIsHandedOutWithoutACopy) {
  const History good{user("q"), calling({call("c1"), call("c2", "b", "sig")}), result("c2"), result("c1"),
                     reply("done"), user("more"), calling({}), reply("x")};
  const PreparedMessages prepared = prepare_request_messages(good);
  EXPECT_FALSE(prepared.repaired());
  EXPECT_EQ(prepared.messages().data(), good.data()) << "same address";
  EXPECT_EQ(prepared.messages().size(), good.size());

  History blank_signature = good;
  (*blank_signature[1].tool_calls)[1].function.thought_signature = "";
  const History before = blank_signature;
  const PreparedMessages repaired = prepare_request_messages(blank_signature);
  EXPECT_TRUE(repaired.repaired());
  EXPECT_NE(repaired.messages().data(), blank_signature.data());
  EXPECT_FALSE((*repaired.messages()[1].tool_calls)[1].function.thought_signature);
  EXPECT_EQ(blank_signature, before) << "the caller's list is not changed";
}

TEST_F(HistorySanitizerTest, TheWellFormedCheckAgreesWithTheRepair) {
  const struct {
    const char* name;
    History h;
  } broken[] = {
      {"first message is a result", {result("c1")}},
      {"result after a plain reply", {user("q"), calling({call("c1")}), result("c1"), reply("r"), result("c1")}},
      {"unanswered call", {user("q"), calling({call("c1"), call("c2")}), result("c1")}},
      {"unanswered call at the end", {user("q"), calling({call("c1")})}},
      {"result of another assistant's call", {calling({call("c1")}), result("c1"), calling({call("c2")}), result("c1"), result("c2")}},
      {"result without id", {calling({call("c1")}), result("c1"), result(std::string())}},
      {"placeholder signature", {calling({call("c1", "a", "skip_thought_signature_validator")}), result("c1")}},
  };
  for (const auto& c : broken) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(is_well_formed_history(c.h));
    const PreparedMessages prepared = prepare_request_messages(c.h);
    EXPECT_TRUE(prepared.repaired());
    EXPECT_TRUE(is_well_formed_history(prepared.messages()));
  }
}

TEST_F(HistorySanitizerTest, KeepLastUserTurns) {
  const auto injected = [](std::string_view text) { return text.starts_with("（系统："); };
  const struct {
    const char* name;
    History in;
    std::size_t n;
    std::vector<std::string> texts;
  } cases[] = {
      {"n = 1 keeps the plain reply before the last user message",
       {user("u1"), reply("r1"), user("u2"), reply("r2")}, 1, {"r1", "u2", "r2"}},
      {"a reply with calls before it is not kept",
       {user("u1"), calling({call("c1")}, "looking"), result("c1", std::nullopt, "out"), user("u2")}, 1,
       {"u2"}},
      {"injected notes are not user turns",
       {user("u1"), reply("r1"), user("u2"), user("（系统：提示）"), reply("r2")}, 1, {"r1", "u2", "（系统：提示）", "r2"}},
      {"fewer user turns than asked: everything stays", {user("u1"), reply("r1")}, 3, {"u1", "r1"}},
      {"n = 0 removes everything", {user("u1"), reply("r1")}, 0, {}},
      {"two turns", {user("u1"), reply("r1"), user("u2"), reply("r2"), user("u3")}, 2, {"r1", "u2", "r2", "u3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    History h = c.in;
    keep_last_user_turns(h, c.n, injected);
    std::vector<std::string> texts;
    for (const ChatMessage& m : h) texts.push_back(m.content_text() ? *m.content_text() : "-");
    EXPECT_EQ(texts, c.texts);
  }
  History h{user("u1"), reply("r1"), user("u2"), calling({call("c1")}), result("c1", std::nullopt, "本次结果与上下文中已有的一份完全相同")};
  keep_latest_exchange(h);
  ASSERT_EQ(h.size(), 4u);
  EXPECT_EQ(*h[3].content_text(), kDuplicateResultReplacement) << "a duplicate note loses its earlier copy";
}

TEST_F(HistorySanitizerTest, InstalledIntoTheProviderSeams) {
  const provider::ProviderServices before = *provider::provider_services();
  provider::FailoverServices failover;
  install_history_sanitizer(failover);
  const History broken{user("q"), calling({call("c1"), call("c2")}), result("c1")};
  ASSERT_TRUE(failover.prepare_request_messages);
  EXPECT_EQ(shape(failover.prepare_request_messages(broken)), (std::vector<std::string>{"u", "a[c1]", "t:c1"}));
  const auto installed = provider::provider_services();
  ASSERT_TRUE(installed->sanitize_history);
  History h = broken;
  installed->sanitize_history(h);
  EXPECT_EQ(shape(h), (std::vector<std::string>{"u", "a[c1]", "t:c1"}));
  provider::install_provider_services(before);
}

}  // namespace
}  // namespace zelt::session
