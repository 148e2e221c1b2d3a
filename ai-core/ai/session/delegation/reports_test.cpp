#include "ai/session/delegation/reports.hpp"

#include <gtest/gtest.h>

#include "base/text_truncate.hpp"

namespace zelt::delegation {
namespace {

chat::ChatMessage assistant(std::optional<std::string> text, std::vector<std::pair<std::string, std::string>> calls = {}) {
  chat::ChatMessage m;
  m.role = "assistant";
  if (text) m.content = *text;
  if (!calls.empty()) {
    m.tool_calls.emplace();
    for (auto& [name, args] : calls) m.tool_calls->push_back({"id-" + name, "function", {name, args, std::nullopt}});
  }
  return m;
}

std::string repeat(std::string_view unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

TEST(DelegationReports, TheNoticeShowsTheTaskOnOneShortLine) {
  std::string task;
  for (int i = 0; i < 30; ++i) task += "任务行" + std::to_string(i % 10) + "\n" + repeat("x", 5);
  ASSERT_EQ(base::count_chars(task), 300u);
  const std::string zh = delegated_notice(false, "coder", task);
  const auto line_start = zh.find("任务：") + std::string_view("任务：").size();
  const auto line_end = zh.find('\n', line_start);
  const std::string line = zh.substr(line_start, line_end - line_start);
  EXPECT_EQ(base::count_chars(line), 121u) << "120 characters and the ellipsis";
  EXPECT_TRUE(line.ends_with("…"));
  EXPECT_EQ(line.find('\n'), std::string::npos);
  EXPECT_TRUE(zh.starts_with("✅ 已委派给 coder。\n任务："));
  EXPECT_TRUE(zh.ends_with("等待结果，或先处理其他独立工作。")) << "no note, no tail";

  EXPECT_EQ(delegated_notice(true, "qa", "check it", "note here"),
            "✅ Delegated to qa.\nTask: check it\nThe sub-agent is running in the background; its result will be "
            "injected into this tool call. **Do not call delegate_to_agent again for the same task**; wait for the "
            "result or work on other independent items.\nnote here");
}

TEST(DelegationReports, ProgressCountsToolsFilesAndTheLastUsableReply) {
  chat::ChatMessage tool_msg = chat::text_message("tool", "a tool result is never the last reply");
  const std::vector<chat::ChatMessage> messages{
      assistant("first look", {{"read_file", R"({"path":"a.txt"})"}, {"write_file", R"({"path":" out/a.md "})"}}),
      assistant(std::nullopt, {{"write_file", R"({"file_path":"out/a.md"})"}, {"write_file", "{not json"}}),
      assistant("  最后的说明  ", {{"read_file", "{}"}, {"save_document", R"({"path":"doc.docx"})"}}),
      assistant("⚠️ 工具预算即将用尽", {{"write_file", R"({"path":"out/a.md"})"}, {"read_file", "{}"}}),
      chat::text_message("user", "a user message is never the last reply"),
      tool_msg,
      assistant("   "),
  };
  const DelegationProgress progress = summarize_delegation_progress(messages);
  EXPECT_EQ(progress.tool_counts,
            (std::vector<std::pair<std::string, std::uint64_t>>{{"write_file", 4}, {"read_file", 3}, {"save_document", 1}}));
  EXPECT_EQ(progress.files_written, (std::vector<std::string>{"out/a.md", "doc.docx"}))
      << "written three times, listed once; broken JSON counted as a call but adds no file";
  EXPECT_EQ(progress.last_reply, "最后的说明");
  EXPECT_EQ(progress.tool_calls, 8u);

  const std::vector<chat::ChatMessage> ties{assistant(std::nullopt, {{"write_file", "{}"}, {"read_file", "{}"}}),
                                            assistant(std::nullopt, {{"write_file", "{}"}, {"read_file", "{}"}}),
                                            assistant(std::nullopt, {{"write_file", "{}"}, {"read_file", "{}"}})};
  const auto tied = summarize_delegation_progress(ties).tool_counts;
  ASSERT_EQ(tied.size(), 2u);
  EXPECT_EQ(tied[0].first, "read_file") << "equal counts in byte order of the name";
  EXPECT_EQ(summarize_delegation_progress(std::vector{assistant(repeat("长", 200))}).last_reply, repeat("长", 160));
}

TEST(DelegationReports, PausedReportsHaveTheirHeadsListsAndTail) {
  DelegationProgress progress;
  progress.tool_counts = {{"read_file", 6}, {"write_file", 3}, {"search", 2}, {"list_directory", 1}, {"shell", 1}, {"web_search", 1}};
  progress.files_written = {"a.md", "b.md"};
  progress.last_reply = "half done";
  progress.tool_calls = 14;
  EXPECT_EQ(paused_delegation_report(progress, false, "coder:call-1", 32, 32, DelegationEnd::StoppedByLimit),
            "⚠️ 委派未完成 · 停在工具轮次上限（32/32）\n已做：14 次工具调用（read_file×6 · write_file×3 · search×2 · "
            "list_directory×1 · shell×1） · 落盘 2 个文件（a.md / b.md） · 最后一次回复摘要：half done\n续跑 "
            "ID：`coder:call-1`\n未做：无法从轨迹判断 —— 请对照任务目标确认\n你可以：① `delegate` action=control "
            "sub_action=resume 续跑（保留已做工作，预算重置）· ② 重新委派（任务里带上已做部分，避免重做）· ③ 自己接手");
  EXPECT_EQ(paused_delegation_report({}, true, "qa:9", 3, 8, DelegationEnd::PausedByUser),
            "⏸ Delegation paused at the user's request (3/8 rounds)\nDone: 0 tool calls · 0 files written\nResume ID: "
            "`qa:9`\nNot done: cannot be inferred from the trace — check it against the task goal\nOptions: (1) "
            "`delegate` action=control sub_action=resume to continue (keeps the work done, resets the budget)· (2) "
            "redelegate (include what was done so it is not redone) · (3) take over yourself");
  struct Head {
    DelegationEnd end;
    bool english;
    std::string_view head;
  };
  const Head heads[] = {
      {DelegationEnd::StoppedByLimit, true, "⚠️ Delegation unfinished — stopped at the tool-round limit (5/9)\n"},
      {DelegationEnd::PausedByContext, false, "⏸ 委派已暂停（上下文接近窗口上限，5/9 轮）\n"},
      {DelegationEnd::PausedByContext, true, "⏸ Delegation paused (context near the window limit; 5/9 rounds)\n"},
      {DelegationEnd::PausedByUser, false, "⏸ 委派已按用户请求暂停（5/9 轮）\n"},
  };
  for (const auto& h : heads) {
    SCOPED_TRACE(h.head);
    const std::string report = paused_delegation_report(progress, h.english, "k", 5, 9, h.end);
    EXPECT_TRUE(report.starts_with(h.head)) << report;
    EXPECT_EQ(report.find("web_search"), std::string::npos) << "five tools at most";
  }
  const std::string english = paused_delegation_report(progress, true, "k", 1, 2, DelegationEnd::StoppedByLimit);
  EXPECT_NE(english.find(" (read_file×6 · "), std::string::npos);
  EXPECT_NE(english.find(" · 2 files written (a.md / b.md) · last reply: half done\n"), std::string::npos);
  EXPECT_NE(english.find("budget)· (2)"), std::string::npos);
}

constexpr std::string_view kNoteZh = "\n（完整回复见委派记录/子会话；此处只保留交接摘要，勿据此重派同一任务。）";
constexpr std::string_view kNoteEn =
    "\n(Full reply is in the delegation record/subsession; this is only the handoff summary — do not re-delegate the "
    "same task.)";

std::string numbered_lines(int n) {
  std::string out;
  for (int i = 1; i <= n; ++i) out += "line " + std::to_string(i) + (i < n ? "\n" : "");
  return out;
}

TEST(DelegationReports, SectionLinesBeginWithOneOfTheFiveWordsAfterBlanks) {
  const struct {
    const char* line;
    bool section;
  } cases[] = {
      {"Next", true},
      {"Verification: tests pass", true},
      {"  \u3000status done", true},
      {"BLOCKERS none", true},
      {"artifacts: a.txt", true},
      {"## Next", false},
      {"# Next steps", false},
      {"- next: ship", false},
      {"The next step", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(is_handoff_section_line(c.line), c.section);
  }
}

TEST(DelegationReports, HandoffSummariesKeepTheHeadOfTheReply) {
  const std::string five = numbered_lines(5);
  EXPECT_EQ(handoff_summary(five, false), five) << "a short reply comes back whole, without the note";

  std::string structured = numbered_lines(30);
  structured.replace(structured.find("line 4\n"), 7, "  Status: done\n");
  structured.replace(structured.find("line 20\n"), 8, "NEXT: ship it\r\n");
  EXPECT_EQ(handoff_summary(structured, true), std::string("  Status: done\nNEXT: ship it").append(kNoteEn));

  const std::string thirty = numbered_lines(30);
  EXPECT_EQ(handoff_summary(thirty, false), numbered_lines(8) + "\n…\nline 30" + std::string(kNoteZh));

  std::string repeated_last = numbered_lines(8) + "\n\n\n" + "line 1";
  EXPECT_EQ(handoff_summary(repeated_last, false), numbered_lines(8) + std::string(kNoteZh))
      << "the last line is left out when the head already holds it";

  const std::string long_line = repeat("字", 5000);
  EXPECT_EQ(handoff_summary(long_line, false), repeat("字", 1200) + std::string(kNoteZh));

  EXPECT_EQ(handoff_summary(" \n\t ", true), "");
  EXPECT_EQ(handoff_summary("a\n\nb", false), std::string("a\nb").append(kNoteZh)) << "a dropped blank line shortens";
}

TEST(DelegationReports, HandoffWithATailKeepsTheTotalNearTwelveHundred) {
  std::string reply;
  for (int i = 0; i < 9; ++i) reply += repeat("h", 300) + "\n";
  reply += repeat("t", 700);
  const std::string summary = handoff_summary(reply, true);
  const std::string tail(400, 't');
  ASSERT_TRUE(summary.ends_with("\n…\n" + tail + std::string(kNoteEn)));
  EXPECT_EQ(base::count_chars(summary), 798 + 3 + 400 + base::count_chars(kNoteEn))
      << "the head is cut to 1198 minus the tail";
}

chat::ChatMessage tool_result(std::string id, std::optional<nlohmann::json> content) {
  chat::ChatMessage m;
  m.role = "tool";
  m.tool_call_id = std::move(id);
  m.content = std::move(content);
  return m;
}

TEST(DelegationReports, DeliveryReplacesAPlaceholderAndAppendsToARealAnswer) {
  session::History messages{tool_result("call-1", "__DELEGATION_PENDING__:coder"), chat::text_message("user", "go"),
                            tool_result("call-2", "old answer"), tool_result("call-2", "real answer"),
                            tool_result("call-3", nullptr), tool_result("call-4", "__DELEGATIO")};
  EXPECT_TRUE(deliver_to_tool_message(messages, "call-1", "result one"));
  EXPECT_EQ(*messages[0].content, "result one");
  EXPECT_TRUE(deliver_to_tool_message(messages, "call-2", "second"));
  EXPECT_TRUE(deliver_to_tool_message(messages, "call-2", "third"));
  EXPECT_EQ(*messages[3].content, "real answer\n\n---\n\nsecond\n\n---\n\nthird") << "the latest message of the call";
  EXPECT_EQ(*messages[2].content, "old answer");
  EXPECT_TRUE(deliver_to_tool_message(messages, "call-3", "filled"));
  EXPECT_EQ(*messages[4].content, "filled");
  EXPECT_TRUE(deliver_to_tool_message(messages, "call-4", "r"));
  EXPECT_EQ(*messages[5].content, "__DELEGATIO\n\n---\n\nr") << "shorter than a placeholder";

  // The end of a delegation that never ran takes the place of the acknowledgement that it runs
  // (in either language); another answer, or a batch's, stays in front of it.
  const std::string zh = delegated_notice(false, "coder", "t"), en = delegated_notice(true, "coder", "t");
  session::History acknowledged{tool_result("a", zh), tool_result("b", en), tool_result("c", "✅ 已批量注册 1/1 项委派")};
  for (const char* id : {"a", "b", "c"})
    EXPECT_TRUE(deliver_to_tool_message(acknowledged, id, "⏸ paused", Acknowledgement::Replace));
  EXPECT_EQ(*acknowledged[0].content, "⏸ paused");
  EXPECT_EQ(*acknowledged[1].content, "⏸ paused");
  EXPECT_EQ(*acknowledged[2].content, "✅ 已批量注册 1/1 项委派\n\n---\n\n⏸ paused");
  session::History kept{tool_result("a", zh)};
  EXPECT_TRUE(deliver_to_tool_message(kept, "a", "done"));
  EXPECT_EQ(*kept[0].content, zh + "\n\n---\n\ndone");

  EXPECT_FALSE(deliver_to_tool_message(messages, std::nullopt, "x"));
  EXPECT_FALSE(deliver_to_tool_message(messages, "", "x"));
  EXPECT_FALSE(deliver_to_tool_message(messages, "call-9", "x"));
  session::History empty;
  EXPECT_FALSE(deliver_to_tool_message(empty, "call-1", "x"));
}

TEST(DelegationReports, TaskTextsCompareByTheirWordsInLowerCase) {
  EXPECT_EQ(normalize_task_text("  Write\tthe   PARSER\n now "), "write the parser now");
  EXPECT_EQ(normalize_task_text("修复　Ünïcode"), "修复 ünïcode");
  EXPECT_EQ(normalize_task_text(" \n "), "");
}

}  // namespace
}  // namespace zelt::delegation
