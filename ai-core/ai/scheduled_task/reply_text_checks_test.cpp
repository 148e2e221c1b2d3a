#include "ai/scheduled_task/reply_text_checks.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai/scheduled_task/text_testing.hpp"
#include "base/utf8.hpp"

namespace zelt::scheduled_task {
namespace {

using testing::repeated;

// The lower-cased match tries each phrase as written, so a phrase must be its own lower-casing.
TEST(ReplyTextChecks, EveryPhraseIsItsOwnLowerCasing) {
  const std::vector<std::span<const std::string_view>> lists = {
      kSuspensionPhrases, kEmailDeliveryPhrases, kDeferralPhrases,        kInProgressPhrases,
      kSendingPhrases,    kSendFailurePhrases,   kSentAnnouncementPhrases, kNewsWords};
  for (const auto& list : lists)
    for (std::string_view phrase : list) {
      SCOPED_TRACE(phrase);
      EXPECT_EQ(base::to_unicode_lower(phrase), phrase);
    }
}

TEST(ReplyTextChecks, TheReplyTestsOverTheirEdges) {
  const std::string plain279 = repeated("甲", 279);
  const std::string plain280 = repeated("甲", 280);
  const struct {
    std::string text;
    bool structure, announcement, deferral, in_progress, suspension, substantive;
  } cases[] = {
      {"", false, true, false, false, false, false},
      {" \n\t", false, true, false, false, false, false},
      {plain279, false, false, false, false, false, false},
      {plain280, false, false, false, false, false, true},
      // Characters, not bytes: 280 Chinese characters are 840 bytes; 279 ASCII letters stay short.
      {repeated("a", 279), false, false, false, false, false, false},
      {"1. foo\n2) bar", true, false, false, false, false, true},
      {"1. foo\n1)", false, false, false, false, false, false},
      {"- a\r\n* b", true, false, false, false, false, true},
      {"• 一\n· 二", true, false, false, false, false, true},
      {"## 今日要闻", true, false, false, false, false, true},
      {repeated("乙", 41) + "\n\n" + repeated("丙", 41), true, false, false, false, false, true},
      {repeated("乙", 41) + "\n\n" + repeated("丙", 40), false, false, false, false, false,
       false},
      {"PLEASE WAIT", false, false, true, false, false, false},
      {"Give me In A Moment.", false, false, true, false, false, false},
      {"正在整理资料", false, false, true, true, false, false},
      {"请查收", false, true, false, false, false, false},
      {"## 日报\n请查收", true, false, false, false, false, true},
      {"邮件已发送，简报包含今日新闻", false, true, false, false, false, false},
      {"Task ON HOLD until you reply", false, false, false, false, true, false},
      {"我已暂停任务", false, false, false, false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(has_report_structure(base::trim_unicode_space(c.text)), c.structure);
    EXPECT_EQ(is_sent_announcement_only(c.text), c.announcement);
    EXPECT_EQ(is_deferral_reply(c.text), c.deferral);
    EXPECT_EQ(is_in_progress_reply(c.text), c.in_progress);
    EXPECT_EQ(is_suspension_reply(c.text), c.suspension);
    EXPECT_EQ(is_substantive_reply(c.text), c.substantive);
  }
  // An announcement of 280 characters or more is no longer only an announcement.
  EXPECT_FALSE(is_sent_announcement_only("请查收" + plain280));
  // Naming the mail's contents stays an announcement up to 599 characters.
  EXPECT_TRUE(is_sent_announcement_only("简报包含" + repeated("甲", 595)));
  EXPECT_FALSE(is_sent_announcement_only("简报包含" + repeated("甲", 596)));
}

TEST(ReplyTextChecks, ThePromptAndErrorTests) {
  const struct {
    const char* text;
    bool mail, sending, failure, news, overflow;
  } cases[] = {
      {"每天早上把日报发到邮箱", true, false, false, true, false},
      {"Call SEND_EMAIL when done", true, true, false, false, false},
      {"Summarise the weekly Newsletter", false, false, false, true, false},
      {"Top HEADLINES of the day", false, false, false, true, false},
      {"发送失败：未配置 SMTP 服务器", false, false, true, false, false},
      {"准备发送邮件并抄送老板", true, true, false, false, false},
      {"model said: MAX_TOKENS", false, false, false, false, true},
      {"413 Request Too Large", false, false, false, false, true},
      {"RESOURCE_EXHAUSTED: quota", false, false, false, false, true},
      {"上下文过长，请压缩", false, false, false, false, true},
      {"finish_reason=max_tokens", false, false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(mentions_email_delivery(c.text), c.mail);
    EXPECT_EQ(mentions_sending(c.text), c.sending);
    EXPECT_EQ(reports_send_failure(c.text), c.failure);
    EXPECT_EQ(is_news_prompt(c.text), c.news);
    EXPECT_EQ(is_context_overflow_error(c.text), c.overflow);
  }
}

TEST(ReplyTextChecks, TheMailBodyTestsJudgeTheLongerBody) {
  const std::string news450 = "今日新闻十条" + repeated("乙", 444);
  const std::string listed = "今日新闻\n- 第一条\n- 第二条\n" + repeated("乙", 430);
  const std::string report = "## 日报\n- 一\n- 二\n" + repeated("丙", 300);
  const struct {
    const char* name;
    mail::EmailBodies mail;
    bool inadequate;
  } cases[] = {
      {"empty", {"", " "}, true},
      {"news without list lines", {news450, ""}, true},
      {"news with two list lines", {listed, ""}, false},
      {"short", {"## 日报\n- 一\n- 二", ""}, true},
      {"announcement", {"邮件已发送，请查收", ""}, true},
      {"the longer html body is judged", {"请查收", report}, false},
      {"the longer text body is judged", {report, "<p>请查收</p>"}, false},
      // Equal trimmed lengths (300 bytes each): the text body wins over the announcement.
      {"ties go to the text body", {"  " + repeated("a", 300) + "\n", "请查收" + repeated("丁", 97)},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_inadequate_email_body(c.mail), c.inadequate);
  }

  const std::vector<std::string> mailed = {"web_search", "send_email"};
  const std::vector<std::string> merged = {"email"};
  const std::vector<std::string> checked = {"check_email"};
  const mail::EmailBodies tie{repeated("a", 300), repeated("b", 300)};
  EXPECT_EQ(pick_deliverable_text("reply", mailed, tie), tie.body);
  EXPECT_EQ(pick_deliverable_text("reply", mailed, mail::EmailBodies{"请查收", report}), report);
  EXPECT_EQ(pick_deliverable_text("reply", mailed, mail::EmailBodies{"请查收", ""}), "reply");
  EXPECT_EQ(pick_deliverable_text("reply", {}, tie), "reply");
  EXPECT_EQ(pick_deliverable_text("reply", mailed, std::nullopt), "reply");
  EXPECT_TRUE(sent_email_is_substantive(merged, tie));
  // Checking the inbox is no sending, though both belong to the consolidated mail tool.
  EXPECT_FALSE(sent_email_is_substantive(checked, tie));
  EXPECT_FALSE(sent_email_is_substantive(mailed, std::nullopt));
}

TEST(ReplyTextChecks, MailRequiredAndSuspendedWithoutDelivery) {
  const std::vector<std::string> none, sent = {"send_email"}, checked = {"check_email"};
  EXPECT_TRUE(email_required_but_not_sent("把简报发送邮件给我", none));
  EXPECT_TRUE(email_required_but_not_sent("把简报发送邮件给我", checked));
  EXPECT_FALSE(email_required_but_not_sent("把简报发送邮件给我", sent));
  EXPECT_FALSE(email_required_but_not_sent("整理简报", none));

  EXPECT_TRUE(suspended_without_delivery("任务已暂停", "整理简报", sent));
  EXPECT_TRUE(suspended_without_delivery("任务已暂停", "发邮件给我", none));
  EXPECT_FALSE(suspended_without_delivery("任务已暂停", "发邮件给我", sent));
  EXPECT_FALSE(suspended_without_delivery("发信失败，任务已暂停", "发邮件给我", none));
  EXPECT_FALSE(suspended_without_delivery("已完成", "发邮件给我", none));
}

TEST(ReplyTextChecks, SearchesCountByNameAndRawCountByExactName) {
  const std::vector<std::string> tools = {"web_search", "WEB_SEARCH", "web_search", "send_email"};
  EXPECT_EQ(raw_search_count(tools), 2u);
  EXPECT_TRUE(tool_called(tools, "web_search"));
  EXPECT_TRUE(tool_called(tools, "send_email"));
  EXPECT_FALSE(tool_called(std::vector<std::string>{"compose_email"}, "send_email"));
  EXPECT_TRUE(asks_for_report("生成日报"));
  EXPECT_FALSE(asks_for_report("整理代码"));
}

}  // namespace
}  // namespace zelt::scheduled_task
