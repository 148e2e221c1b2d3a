#include "ai/session/resume_notice.hpp"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/local_time_text.hpp"

namespace zelt::session {
namespace {

std::vector<std::string> resume_notice_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find('\n', start)) != std::string::npos; start = at + 1)
    lines.push_back(text.substr(start, at - start));
  lines.push_back(text.substr(start));
  return lines;
}

ResumeToolItem resume_item(std::string id, std::string tool, std::string status,
                           std::optional<std::string> action = std::nullopt,
                           std::optional<std::string> result = std::nullopt) {
  ResumeToolItem item;
  item.call_id = std::move(id);
  item.tool = std::move(tool);
  item.status = std::move(status);
  item.action = std::move(action);
  item.summary = std::move(result);
  return item;
}

constexpr std::string_view kNoticeOpening =
    "（系统 Resume 摘要：以下是一个被中断回合的权威账本记录，不是新的用户请求。不要自动开始新任务；先核对工作区现状，"
    "等待用户下一条指令。）";
constexpr std::string_view kNoticeClosing =
    "继续时：不要重放已完成且有结果的副作用；先读文件/查状态确认当前现场；不要执行用户没有要求的下一步。"
    "待确认工具已失效，不会恢复授权。";

TEST(ResumeNotice, AnEmptyDigestRendersFourLines) {
  ResumeDigest digest;
  digest.turn_id = "t-1";
  digest.started_at = 1767225600;
  digest.last_at = 1767225660;
  digest.entry_count = 3;
  digest.max_round = 2;
  EXPECT_EQ(resume_notice_lines(render_resume_notice(digest, std::nullopt, std::nullopt, false)),
            (std::vector<std::string>{std::string(kNoticeOpening),
                                      fmt::format("回合 `t-1` · 开始 {} · 最后事件 {} · 3 条事件 · 最后一轮 2",
                                                  format_unix_minute(1767225600), format_unix_minute(1767225660)),
                                      "没有可用检查点。", std::string(kNoticeClosing)}));
}

TEST(ResumeNotice, SectionsItemsAndTheCountOfTheRest) {
  ResumeDigest digest;
  digest.turn_id = "t-2";
  for (int i = 0; i < 23; ++i) digest.results.push_back(resume_item(fmt::format("c{}", i), "read_file", "ok"));
  digest.results[0].action = "";         // an empty action shows no "/"
  digest.results[1].action = "list";
  digest.results[2].summary = " \n \r ";  // a blank result shows no " · " part
  digest.results[3].summary = "line one\nline two";
  digest.errors = {resume_item("e1", "shell", "error", std::nullopt, "exit 1")};
  digest.interrupted = {resume_item("u1", "write_file", "requested_no_result"),
                        resume_item("u2", "write_file", "pending_approval"),
                        resume_item("u3", "write_file", "approved_no_result"), resume_item("", "x", "skipped")};
  digest.skipped.resize(2);
  const auto lines = resume_notice_lines(render_resume_notice(digest, std::nullopt, std::nullopt, false));
  ASSERT_EQ(lines.size(), 2u + 1 + 20 + 1 + 2 + 1 + 4 + 1 + 2);
  EXPECT_EQ(lines[2], "已完成工具（写/外部副作用不要重复；读类可重新核对）：");
  EXPECT_EQ(lines[3], "- read_file `c0` · ok");
  EXPECT_EQ(lines[4], "- read_file/list `c1` · ok");
  EXPECT_EQ(lines[5], "- read_file `c2` · ok");
  EXPECT_EQ(lines[6], "- read_file `c3` · ok · line one line two");
  EXPECT_EQ(lines[22], "- read_file `c19` · ok");
  EXPECT_EQ(lines[23], "- …另有 3 条未列出");
  EXPECT_EQ(lines[24], "失败工具（可基于错误继续修复）：");
  EXPECT_EQ(lines[25], "- shell `e1` · error · exit 1");
  EXPECT_EQ(lines[26], "已请求但没有结果的工具（是否执行未知，先核对现状）：");
  EXPECT_EQ(lines[27], "- write_file `u1` · 已请求但无结果（是否执行未知）");
  EXPECT_EQ(lines[28], "- write_file `u2` · 待授权（未执行）");
  EXPECT_EQ(lines[29], "- write_file `u3` · 已批准但无结果（是否执行未知）");
  EXPECT_EQ(lines[30], "- x `` · skipped（未执行）");
  EXPECT_EQ(lines[31], "另有 2 个调用因去重被跳过（未执行，不要当成已完成）。");

  // A list of exactly 20 items shows no count line.
  digest.results.resize(20);
  const auto twenty = render_resume_notice(digest, std::nullopt, std::nullopt, false);
  EXPECT_EQ(twenty.find("另有 3 条"), std::string::npos);
  EXPECT_EQ(resume_notice_lines(twenty).size(), lines.size() - 1);
}

TEST(ResumeNotice, TheCheckpointLine) {
  const CheckpointRef own{"cp-own", "c", "t", "before edit"};
  const CheckpointRef old{"cp-old", "c", "t0", "older"};
  const struct {
    std::optional<CheckpointRef> own, latest;
    bool restored;
    const char* line;
  } cases[] = {
      {own, old, true, "检查点：`cp-own`（before edit）——已恢复该检查点的对话/计划/契约；文件未回滚。"},
      {own, old, false, "检查点：`cp-own`（before edit）属于本回合但恢复失败/未恢复；可用 `/checkpoint preview cp-own` 查看。"},
      {std::nullopt, old, false, "最近检查点：`cp-old`（older）属于更早回合，未自动恢复。"},
      {std::nullopt, std::nullopt, true, "没有可用检查点。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const auto lines = resume_notice_lines(render_resume_notice(ResumeDigest{}, c.own, c.latest, c.restored));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[2], c.line);
  }
}

TEST(ResumeNotice, OneLinePreviewsAndLocalMinutes) {
  std::string long_text = "  first\n";
  while (long_text.size() < 250) long_text += "x";
  const struct {
    std::string text;
    std::size_t max;
    std::string preview;
  } previews[] = {
      {long_text, 200, "first " + std::string(194, 'x') + "…"},
      {std::string(200, 'y') + "\r\n", 200, std::string(200, 'y')},
      {"\n 你好 \r", 1, "你…"},
      {"", 5, ""},
  };
  for (const auto& c : previews) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(one_line_preview(c.text, c.max), c.preview);
  }
  // Before 1970 is a date like any other; beyond the calendar the number is printed.
  EXPECT_EQ(format_unix_minute(-60), base::local_time_text_of_unix(-60, "%Y-%m-%d %H:%M"));
  EXPECT_TRUE(format_unix_minute(-60).starts_with("19")) << format_unix_minute(-60);
  EXPECT_EQ(format_unix_minute(9'000'000'000'000), "9000000000000");
  EXPECT_EQ(format_unix_minute(-9'000'000'000'000), "-9000000000000");
  EXPECT_EQ(format_unix_minute(0), base::local_time_text_of_unix(0, "%Y-%m-%d %H:%M"));
}

}  // namespace
}  // namespace zelt::session
