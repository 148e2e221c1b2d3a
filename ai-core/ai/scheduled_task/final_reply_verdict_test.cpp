#include "ai/scheduled_task/final_reply_verdict.hpp"

#include <gtest/gtest.h>

#include "ai/scheduled_task/text_testing.hpp"
#include "ai/session/session.hpp"

namespace zelt::scheduled_task {
namespace {

using testing::repeated;

// A verdict as one readable text: "delivered: …" or "failed: …".
std::string verdict_text(const std::expected<std::string, std::string>& verdict) {
  return verdict ? "delivered: " + *verdict : "failed: " + verdict.error();
}

TEST(FinalReplyVerdict, TheToolBudgetNoticeReadsTwoDecimalCountsAndAUnit) {
  const struct {
    const char* text;
    std::optional<ToolBudgetNotice> notice;
  } cases[] = {
      {"⚠ 已达上限（16/16 轮）已自动截断", ToolBudgetNotice{16, 16, "轮"}},
      {"已达上限（+3/24）", ToolBudgetNotice{3, 24, ""}},
      {"已达上限（ 8/12 次 调用）", ToolBudgetNotice{8, 12, "次"}},
      {"已达上限（a1/16 轮）", std::nullopt},
      {"已达上限（/16 轮）", std::nullopt},
      {"已达上限（-1/16 轮）", std::nullopt},
      {"已达上限（99999999999999999999/1）", std::nullopt},
      {"已达上限（16 轮）", std::nullopt},
      {"没有通知", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(tool_budget_notice(c.text), c.notice);
  }
}

TEST(FinalReplyVerdict, TheFirstCheckThatAppliesDecides) {
  const std::string report = "## 周报\n- 一\n- 二\n" + repeated("丙", 300);
  const std::string exhausted =
      "定时任务未完成：工具轮预算用尽（16/16）而任务尚未交付。请调高「任务策略 → 每轮最大工具回合 / "
      "每回合最大工具调用」，或把任务拆小。";
  const struct {
    const char* name;
    std::vector<std::string> assistant_texts;  // earlier assistant messages, oldest first
    std::string reply;
    std::string prompt;
    std::expected<std::string, std::string> verdict;
  } cases[] = {
      {"spent tool rounds", {}, "⚠ 已达上限（16/16 轮）请根据以上结果回答", "整理笔记", std::unexpected(exhausted)},
      {"spent without a unit", {}, "已达上限（16/16）", "整理笔记",
       std::unexpected(std::string("定时任务未完成：工具预算用尽（16/16）而任务尚未交付。请调高「任务策略 → "
                                   "每轮最大工具回合 / 每回合最大工具调用」，或把任务拆小。"))},
      {"an unreadable notice is ignored", {}, "已达上限（a1/16 轮）" + repeated("丁", 300), "整理笔记",
       "已达上限（a1/16 轮）" + repeated("丁", 300)},
      {"a placeholder judged on the last real reply", {report}, "（无回复）", "整理周报", report},
      {"an empty reply and nothing else", {}, "", "整理周报",
       std::unexpected(std::string("定时任务未产生有效输出（仍为待确认占位或空回复）"))},
      {"parked calls only", {"2 项操作待确认"}, "2 项操作待确认", "整理周报",
       std::unexpected(std::string("定时任务未产生有效输出（仍为待确认占位或空回复）"))},
      {"a met no-send condition delivers a one-liner", {}, "今日已发送 DAILY_SENT_FLAG，跳过",
       "若已发过则禁止重发（标记 DAILY_SENT_FLAG）", "今日已发送 DAILY_SENT_FLAG，跳过"},
      {"progress wording", {}, "正在整理中，请稍等", "整理周报",
       std::unexpected(std::string("定时任务未完成：最终回复仍为进度/等待话术，非完整报告"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    session::Session session;
    session.config.prompt_language = config::PromptLanguage::Zh;
    for (const auto& text : c.assistant_texts) session.mutable_history().push_back(chat::text_message("assistant", text));
    EXPECT_EQ(verdict_text(judge_final_reply(session, c.reply, c.prompt, {})), verdict_text(c.verdict));
  }
}

}  // namespace
}  // namespace zelt::scheduled_task
