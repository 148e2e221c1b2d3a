#include "ai/session/tool_batch_repair.hpp"

#include <cctype>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai/config/log_lines_testing.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"

namespace zelt::session {
namespace {

// A call's function name is its id in upper case, so that each inserted answer names its call.
std::string function_of(const char* id) {
  std::string name(id);
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

chat::ChatMessage assistant(std::initializer_list<const char*> ids) {
  chat::ChatMessage m = chat::text_message("assistant", "");
  m.tool_calls.emplace();
  for (const char* id : ids) m.tool_calls->push_back(chat::ToolCall{id, "function", {function_of(id), "{}", {}}});
  return m;
}

chat::ChatMessage answer(const char* id) {
  chat::ChatMessage m = chat::text_message("tool", std::string("out ") + id);
  m.tool_call_id = id;
  m.name = "read_file";
  return m;
}

chat::ChatMessage inserted(const char* id, const char* reason) {
  chat::ChatMessage m;
  m.role = "tool";
  m.content = interrupted_call_answer(reason, function_of(id));
  m.tool_call_id = id;
  return m;
}

chat::ChatMessage user(const char* text) { return chat::text_message("user", text); }

TEST(ToolBatchRepair, TheAnswerIsOneLineWithTheGapOfTwentyFiveSpaces) {
  EXPECT_EQ(interrupted_call_answer("用户中断待确认批次", "write_file"),
            "⏹ 本回合被中断（用户中断待确认批次），该调用 `write_file` 未执行、结果不可知。"
            "                         "
            "请勿假定它已生效；如需继续，请基于当前已知状态重新规划。");
}

TEST(ToolBatchRepair, EveryUnansweredCallIsAnsweredInItsPlace) {
  chat::ChatMessage nameless_answer = chat::text_message("tool", "no id");
  const struct {
    const char* name;
    History before;
    History after;
  } cases[] = {
      {"no calls at all", {user("hi"), chat::text_message("assistant", "hello")},
       {user("hi"), chat::text_message("assistant", "hello")}},
      {"every call answered", {user("go"), assistant({"a", "b"}), answer("a"), answer("b")},
       {user("go"), assistant({"a", "b"}), answer("a"), answer("b")}},
      {"A answered, B not: B right after A's answer",
       {user("go"), assistant({"a", "b"}), answer("a"), user("next")},
       {user("go"), assistant({"a", "b"}), answer("a"), inserted("b", "r"), user("next")}},
      {"both missing: B's answer stands before A's",
       {user("go"), assistant({"a", "b"}), user("next")},
       {user("go"), assistant({"a", "b"}), inserted("b", "r"), inserted("a", "r"), user("next")}},
      {"two assistant messages, each answered after its own answers",
       {user("go"), assistant({"a"}), user("more"), assistant({"c", "d"}), answer("c")},
       {user("go"), assistant({"a"}), inserted("a", "r"), user("more"), assistant({"c", "d"}), answer("c"),
        inserted("d", "r")}},
      {"a tool message without an id answers nothing",
       {assistant({"a"}), nameless_answer},
       {assistant({"a"}), nameless_answer, inserted("a", "r")}},
      {"an answer under another role answers nothing",
       {assistant({"a"}), [] { auto m = answer("a"); m.role = "Tool"; return m; }()},
       {assistant({"a"}), inserted("a", "r"), [] { auto m = answer("a"); m.role = "Tool"; return m; }()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    History history = c.before;
    repair_unanswered_calls(history, "r");
    EXPECT_EQ(history, c.after);
    EXPECT_EQ(repair_unanswered_calls(history, "r"), 0u) << "a second run inserts nothing";
    EXPECT_EQ(history, c.after);
  }
}

TEST(ToolBatchRepair, TheSessionRepairLogsItsCountAndReasonOnlyWhenItInserted) {
  config::testing::LogLines log;
  Session session;
  session.mutable_history() = {user("go"), assistant({"a", "b"})};
  // A reader on another thread keeps the list it took.
  const auto shared = session.conversation.api_messages;
  services_of(session).repair_tool_batch(session, "批次收尾（暂存 assistant 回插）");
  EXPECT_EQ(session.history().size(), 4u);
  EXPECT_EQ(shared->size(), 2u);
  EXPECT_EQ(log.count("为 2 个未应答的 tool_call 补了「已中断」结果（批次收尾（暂存 assistant 回插））"), 1u);

  const auto repaired = session.conversation.api_messages;
  repair_tool_batch(session, "again");
  EXPECT_EQ(session.conversation.api_messages, repaired) << "nothing to repair: the list is not even copied";
  EXPECT_EQ(log.count("again"), 0u);
}

}  // namespace
}  // namespace zelt::session
