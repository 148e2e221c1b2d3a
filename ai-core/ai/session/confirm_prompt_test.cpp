#include "ai/session/confirm_prompt.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelt::session {
namespace {

using K = ConfirmDecision::Kind;

TEST(ConfirmReplyGrammar, EveryAnswerFormInBothLanguages) {
  struct Case {
    std::string text;
    bool is_answer;
    std::string choice;
  };
  const std::vector<Case> cases = {
      // Choice 1.
      {"y", true, "1"}, {"OK", true, "1"}, {"yes", true, "1"}, {"allow", true, "1"}, {"Approve", true, "1"},
      {"允许", true, "1"}, {"同意", true, "1"},
      // Choice 2; 取消 rejects, it does not abort.
      {"n", true, "2"}, {"no", true, "2"}, {"deny", true, "2"}, {"reject", true, "2"}, {"拒绝", true, "2"},
      {"取消", true, "2"},
      // Choice 3 and 4.
      {"yes all", true, "3"}, {"Allow All", true, "3"}, {"approve all", true, "3"}, {"都允许", true, "3"},
      {"允许全部", true, "3"}, {"全部允许", true, "3"}, {"no all", true, "4"}, {"reject all", true, "4"},
      {"都拒绝", true, "4"}, {"拒绝全部", true, "4"}, {"全部拒绝", true, "4"},
      // Choice 5: "a" trusts the tool, it does not mean allow.
      {"a", true, "5"}, {"A", true, "5"}, {"trust", true, "5"}, {"always", true, "5"}, {"信任", true, "5"},
      {"始终允许", true, "5"},
      // Choice 6: the words abort, but are not among the answer forms a channel recognises.
      {"abort", false, "6"}, {"中断", false, "6"}, {"中止", false, "6"},
      // Choice 7.
      {" 7 ", true, "trust all"}, {"trust all", true, "trust all"}, {"都信任", true, "trust all"},
      {"信任全部", true, "trust all"}, {"全部信任", true, "trust all"},
      // Digits pass through.
      {"1", true, "1"}, {" 4 ", true, "4"}, {"6", true, "6"},
      // Phrases: punctuation is dropped only for them.
      {"Yes!", false, "yes!"}, {"好！", false, "1"}, {"可以。", false, "1"}, {"好的~", false, "1"},
      {"No way!", false, "2"}, {"不要执行。", false, "2"}, {"NOPE", false, "2"},
      // Item forms.
      {"approve 3", true, "approve 3"}, {"allow  2", true, "allow  2"}, {"允许 全部", true, "允许 全部"},
      {"reject +2", true, "reject +2"}, {"trust all", true, "trust all"},
      {"approve -1", false, "approve -1"}, {"trust me", false, "trust me"}, {"approve\t2", false, "approve\t2"},
      {"approve 99999999999999999999", false, "approve 99999999999999999999"},
      {"", false, ""}, {"   ", false, ""}, {"maybe", false, "maybe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(looks_like_confirm_reply(c.text), c.is_answer);
    EXPECT_EQ(parse_confirm_choice(c.text), c.choice);
  }
}

TEST(ConfirmReplyGrammar, ChoiceTextsBecomeDecisions) {
  struct Case {
    std::string choice;
    std::size_t waiting;
    ConfirmDecision decision;
  };
  const std::vector<Case> cases = {
      {"1", 2, {K::Allow, 0}}, {"2", 2, {K::Reject, 0}}, {"3", 2, {K::AllowAll, 0}}, {"4", 2, {K::RejectAll, 0}},
      {"5", 2, {K::TrustTool, 0}}, {"6", 2, {K::Abort, 0}}, {"trust all", 2, {K::TrustAll, 0}},
      {"/abort", 2, {K::Abort, 0}}, {"都信任", 2, {K::TrustAll, 0}},
      // "approve 2" with two waiting calls decides the second only.
      {"approve 2", 2, {K::AllowItem, 1}}, {"allow  2", 2, {K::AllowItem, 1}}, {"yes +1", 2, {K::AllowItem, 0}},
      {"reject 1", 2, {K::RejectItem, 0}}, {"r all", 2, {K::RejectAll, 0}}, {"trust 2", 2, {K::TrustItem, 1}},
      {"允许 全部", 2, {K::AllowAll, 0}}, {"拒绝 全部", 2, {K::RejectAll, 0}}, {"信任 全部", 2, {K::TrustAll, 0}},
      // "全部" belongs to the Chinese words only; numbers outside the list are never applied.
      {"approve 全部", 2, {}}, {"approve 0", 2, {}}, {"approve 3", 2, {}}, {"maybe", 2, {}}, {"approve", 2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.choice);
    EXPECT_EQ(decide_confirm_choice(c.choice, c.waiting), c.decision);
  }
  EXPECT_TRUE(decision_allows(K::TrustItem));
  EXPECT_TRUE(decision_rejects(K::RejectAll));
  EXPECT_FALSE(decision_rejects(K::Abort));
}

PendingToolCall call(std::string tool, std::string summary, nlohmann::json args = nlohmann::json::object(),
                     tools::ToolRisk risk = tools::ToolRisk::Medium, std::optional<std::string> origin = {}) {
  PendingToolCall c{"id-" + tool, std::move(tool), std::move(summary)};
  c.arguments = std::move(args);
  c.risk = risk;
  c.origin = std::move(origin);
  return c;
}

TEST(ConfirmPrompt, ShellCommandsPreviewSandboxAndFindings) {
  const std::string first(150, 'x');
  const std::vector<PendingToolCall> calls = {
      call("run_shell_command", "[sandbox:docker] ls\n⛔ deletes files\n 🛡 indented\n🛡 guarded",
           {{"command", fmt::format("{}\nline two\nline three", first)}, {"purpose", "  list  "}}, tools::ToolRisk::High)};
  const std::string preview = fmt::format("{}…（共 3 行）", std::string(100, 'x'));
  EXPECT_EQ(build_tool_confirm_prompt(calls, false),
            fmt::format("⏳ AI 请求执行以下操作：\n\n[1] run_shell_command [高风险] · [sandbox:docker]\n    命令: {}"
                        "\n    目的: list\n    ⛔ deletes files\n    🛡 guarded",
                        preview));
  EXPECT_EQ(build_tool_confirm_prompt(calls, true),
            fmt::format("⏳ The AI requests the following actions:\n\n[1] run_shell_command [high-risk] · "
                        "[sandbox:docker]\n    Command: {}\n    Purpose: list\n    ⛔ deletes files\n    🛡 guarded",
                        preview));
}

TEST(ConfirmPrompt, ItemsOfOtherCallsAndSubAgents) {
  struct Case {
    std::string name;
    std::vector<PendingToolCall> calls;
    bool english;
    std::string prompt;
  };
  const std::vector<Case> cases = {
      {"empty list", {}, false, ""},
      {"file path already in summary",
       {call("read_file", "读取 src/a.cpp", {{"path", "src/a.cpp"}}, tools::ToolRisk::Low)},
       false,
       "⏳ AI 请求执行以下操作：\n\n[1] read_file [低风险] 读取 src/a.cpp"},
      {"file path not in summary; file_path not used when path is not a string",
       {call("write_file", "写文件", {{"file_path", "b.txt"}}), call("edit", "edit", {{"path", 3}, {"file_path", "x"}})},
       true,
       "⏳ The AI requests the following actions:\n\n[1] write_file [medium-risk] 写文件\n    File: b.txt\n"
       "[2] edit [medium-risk] edit"},
      {"long query cut at 40; shell call without command is another call",
       {call("web_search", "search", {{"query", std::string(45, 'q')}}),
        call("run_shell_command", "shell", {{"command", "  "}})},
       false,
       "⏳ AI 请求执行以下操作：\n\n[1] web_search [中风险] search\n    搜索: " + std::string(40, 'q') +
           "…\n[2] run_shell_command [中风险] shell\n    命令:   "},
      {"one call of two from a sub-agent",
       {call("read_file", "r", {}, tools::ToolRisk::Low), call("grep", "g", {}, tools::ToolRisk::Low, "coder:task-1")},
       false,
       "⏳ AI 请求执行以下操作（其中 1 项来自子 Agent，请确认后子 Agent 才能继续）：\n\n[1] read_file [低风险] r\n"
       "[2] grep [低风险] · 子 Agent `coder` g"},
      {"sub-agent in English, purpose missing",
       {call("bg_shell", "s", {{"command", "make"}}, tools::ToolRisk::Low, "tester")},
       true,
       "⏳ The AI requests the following actions (1 from sub-agent — confirm to continue):\n\n"
       "[1] bg_shell [low-risk] · sub-agent `tester`\n    Command: make\n    Purpose: not provided"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(build_tool_confirm_prompt(c.calls, c.english), c.prompt);
  }
}

TEST(ConfirmPrompt, PreviewAndLayouts) {
  EXPECT_EQ(preview_first_line("  abc \r\nx\n", 10), "abc（共 2 行）");
  EXPECT_EQ(preview_first_line("abc\n", 2), "ab…");
  const std::vector<PendingToolCall> one = {call("read_file", "r", {}, tools::ToolRisk::Low)};
  EXPECT_EQ(confirm_message(one, true), build_tool_confirm_prompt(one, true) + "\n\n" + std::string(kConfirmLegendEn));
  EXPECT_EQ(confirm_message({}, true), "");
  EXPECT_EQ(confirm_unrecognized_text(parse_confirm_choice("maybe"), true),
            "Unrecognized: maybe\n\n" + std::string(kConfirmLegendEn));
  EXPECT_EQ(confirm_legend(false), kConfirmLegendZh);
  const std::vector<std::string> names = {"read_file"};
  EXPECT_EQ(confirm_partial_text(approved_result_line(names, false), one, false),
            "✅ 已批准「read_file」，继续执行…\n" + build_tool_confirm_prompt(one, false) + "\n\n仍有 1 项待确认\n\n" +
                std::string(kConfirmLegendZh));
  EXPECT_EQ(confirm_all_decided_text(declined_result_line(names, true), true), "🚫 Declined 「read_file」.");
  EXPECT_EQ(confirm_all_decided_text("", true), "✅ Processed, continuing…");
  EXPECT_EQ(approved_result_line({}, true), "");
  EXPECT_EQ(confirm_declined_text(std::nullopt, false), "⏸ 已拒绝。请发送新消息继续对话。");
  EXPECT_EQ(confirm_declined_text("kept", false), "kept");
  EXPECT_EQ(confirm_nothing_waiting_text(true), "Nothing is awaiting confirmation.");
  EXPECT_TRUE(confirm_reprompt_text(one, true, "note").starts_with(build_tool_confirm_prompt(one, true) + "\n\nnote\n\n回 1"));
}

TEST(NameListAndSteeringNote, Texts) {
  EXPECT_EQ(summarize_names(std::vector<std::string>{"a", "b", "a"}), "a」「b");
  EXPECT_EQ(summarize_names(std::vector<std::string>{"a", "b", "c", "d", "e", "f", "g"}), "a」「b」「c」「d」「e」等 7 项");
  EXPECT_EQ(join_tool_names(std::vector<std::string>{}), "");
  const std::string header = "（用户纠偏 · 当前任务进行中）\n";
  const std::string footer =
      "\n（请结合以上纠偏调整后续工具调用与回复，勿重复已完成步骤；插入的新指令处理完后，继续原计划中尚未完成的步骤，"
      "除非用户明确要求取消原任务；若需彻底重来请用户发送「新话题」。）";
  EXPECT_EQ(wrap_steering_note("  /steer   fix the test  "), header + "fix the test" + footer);
  EXPECT_EQ(wrap_steering_note("/纠偏改一下"), header + "改一下" + footer);
  EXPECT_EQ(wrap_steering_note(" /Steer go "), header + "/Steer go" + footer);
  EXPECT_EQ(wrap_steering_note(""), header + footer);
}

}  // namespace
}  // namespace zelt::session
