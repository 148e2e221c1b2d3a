#include "ai/scheduled_task/delivery_verdict.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/scheduled_task/text_testing.hpp"
#include "base/testing/file_text.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::scheduled_task {
namespace {

using testing::repeated;

chat::ChatMessage verdict_calls(std::vector<std::pair<std::string, nlohmann::json>> calls) {
  chat::ChatMessage message = chat::text_message("assistant", "");
  message.tool_calls.emplace();
  int n = 0;
  for (auto& [name, arguments] : calls) {
    chat::ToolCall call;
    call.id = "c" + std::to_string(++n);
    call.function.name = name;
    call.function.arguments = arguments.is_string() ? arguments.get<std::string>() : arguments.dump();
    message.tool_calls->push_back(std::move(call));
  }
  return message;
}

const std::string kVerdictReport = "## 日报\n- 一\n- 二\n" + repeated("丙", 300);

TEST(DeliveryVerdict, AMetNoSendConditionExemptsTheRun) {
  const std::string prompt = "若已发过则禁止重发（标记 DAILY_SENT_FLAG）";
  const Messages read_marker = {verdict_calls({{"read_file", {{"path", "flag.txt"}}}}),
                                chat::text_message("tool", "DAILY_SENT_FLAG=1")};
  const Messages user_marker = {chat::text_message("user", "DAILY_SENT_FLAG")};
  const struct {
    const char* name;
    std::string prompt, reply;
    Messages messages;
    bool met;
  } cases[] = {
      {"marker in the reply", prompt, "今日已发送 DAILY_SENT_FLAG，跳过", {}, true},
      {"marker in a tool result", prompt, "请稍等", read_marker, true},
      {"marker only in a user message", prompt, "请稍等", user_marker, false},
      {"no marker key of six bytes with _", "禁止发信，标记 DO_IT 与 DONEFLAG", "DO_IT DONEFLAG", {}, false},
      {"no no-send phrase", "标记 DAILY_SENT_FLAG", "DAILY_SENT_FLAG", {}, false},
      {"english phrase, lower-cased", "Do NOT send twice; key RUN_MARK_2026", "RUN_MARK_2026", {}, true},
      // Lower-case letters end a run: "DAILYsent_FLAG" holds no key of six bytes.
      {"runs end at lower-case letters", "不发信 DAILYsent_FLAG", "DAILYsent_FLAG", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(no_send_condition_met(c.prompt, c.reply, c.messages), c.met);
  }
  // Exempt: no verdict and no continuation whatever the reply says.
  EXPECT_EQ(task_delivery_verdict("DAILY_SENT_FLAG 请查收", prompt + "，发邮件", {}, std::nullopt, {}), std::nullopt);
  EXPECT_FALSE(needs_delivery_continuation("DAILY_SENT_FLAG 请稍等", prompt + "，发邮件", {}, std::nullopt, {}));
}

TEST(DeliveryVerdict, TheLastSentMailIsReadFromTheNewestAssistantMessage) {
  zelt::testing::ScopedTempDir root;
  zelt::testing::write_file(root / ".zelt-agent/digest.md", kVerdictReport);
  const auto send = [](nlohmann::json arguments) { return verdict_calls({{"send_email", std::move(arguments)}}); };
  const struct {
    const char* name;
    Messages messages;
    SentMail sent;
  } cases[] = {
      {"the body file read against the root",
       {send({{"to", "a@b.c"}, {"body", "hi"}, {"body_file", ".zelt-agent/digest.md"}})},
       mail::EmailBodies{"hi\n\n" + kVerdictReport, ""}},
      {"a plain reply after the mail stops the walk",
       {send({{"to", "a@b.c"}, {"body", "x"}}), chat::text_message("tool", "ok"),
        chat::text_message("assistant", "完成")},
       std::nullopt},
      {"a newer message without a mail call is passed over",
       {send({{"to", "a@b.c"}, {"body", "x"}}), chat::text_message("tool", "ok"),
        verdict_calls({{"read_file", {{"path", "a"}}}}), chat::text_message("tool", "a")},
       mail::EmailBodies{"x", ""}},
      {"the last mail call of a message",
       {verdict_calls({{"send_email", {{"body", "first"}}}, {"email", {{"action", "send"}, {"body", "second"}}}})},
       mail::EmailBodies{"second", ""}},
      {"arguments that are no JSON", {verdict_calls({{"send_email", "{oops"}})}, std::nullopt},
      {"a body file that is missing", {send({{"body_file", "none.md"}})}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(last_sent_email_body(c.messages, root.path()), c.sent);
  }
}

TEST(DeliveryVerdict, TheDigestCountsAsWrittenByFileOrByCall) {
  zelt::testing::ScopedTempDir root;
  const Messages dated = {verdict_calls({{"write_file", {{"path", "reports/2026-12-27-digest.md"}}}})};
  const Messages other = {verdict_calls({{"write_file", {{"path", "notes.md"}}}, {"write_file", "{bad"}})};
  const Messages folder = {verdict_calls({{"write_file", {{"path", ".zelt-agent/digest-weekly.md"}}}})};
  EXPECT_TRUE(digest_already_written(root.path(), dated));
  EXPECT_TRUE(digest_already_written(std::nullopt, folder));
  EXPECT_FALSE(digest_already_written(root.path(), other));
  zelt::testing::write_file(root / ".zelt-agent/digest.md", "x");
  EXPECT_TRUE(digest_already_written(root.path(), other));
  EXPECT_FALSE(digest_already_written(std::nullopt, other));
}

TEST(DeliveryVerdict, TheVerdictStepsInOrder) {
  const std::vector<std::string> mailed = {"send_email"};
  const mail::EmailBodies full{kVerdictReport, ""};
  const mail::EmailBodies short_body{repeated("丁", 100), ""};
  std::vector<std::string> eight(8, "web_search");
  eight.push_back("send_email");
  const struct {
    const char* name;
    std::string reply, prompt;
    std::vector<std::string> tools;
    SentMail sent;
    std::optional<std::string> verdict;
  } cases[] = {
      {"an announcement with a full mail passes", "邮件已发送，请查收", "把周报发邮件给我", mailed, full,
       std::nullopt},
      {"an announcement with a short mail", "邮件已发送，请查收", "把周报发邮件给我", mailed, short_body,
       "定时任务未完成：最终输出仅为「已发送/请查收」等宣告，无实质报告正文"},
      {"a structured reply with a short mail", kVerdictReport, "把周报发邮件给我", mailed, short_body,
       "定时任务未完成：send_email 正文过短或仅为进度/宣告话术"},
      {"a report asked for and none given", "好的", "整理简报", {}, std::nullopt,
       "定时任务未完成：要求交付报告/简报，但输出与邮件均无实质内容"},
      {"eight searches and a substantive mail skip the source check", "", "新闻简报发邮件", eight, full,
       std::nullopt},
      {"a news prompt without searches", kVerdictReport, "新闻简报", {}, std::nullopt,
       "定时任务未完成：须先调用 web_search 检索，禁止凭记忆编造新闻"},
      {"no report asked for", "好的", "清理临时文件", {}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(task_delivery_verdict(c.reply, c.prompt, c.tools, c.sent, {}), c.verdict);
  }
}

TEST(DeliveryVerdict, ContinuationTriggers) {
  const std::vector<std::string> none, mailed = {"send_email"}, searched = {"web_search"};
  const struct {
    const char* name;
    std::string reply, prompt;
    std::vector<std::string> tools;
    SentMail sent;
    bool more;
  } cases[] = {
      {"suspended without the mail", "任务已暂停", "发邮件给我", none, std::nullopt, true},
      {"a deferral", "请稍等", "整理代码", none, std::nullopt, true},
      {"an announcement without a mail", "邮件已发送", "整理代码", none, std::nullopt, true},
      {"a report asked for", "好的", "整理日报", none, std::nullopt, true},
      {"an inadequate mail", kVerdictReport, "整理代码", mailed, mail::EmailBodies{"请查收", ""}, true},
      {"a short reply to a mail prompt", "send_email 发送失败: SMTP 未配置", "发邮件给我", none, std::nullopt, true},
      {"says it mails but did not", kVerdictReport + "\n接着发邮件给你", "发邮件给我", none, std::nullopt, true},
      {"a failed send is reported", kVerdictReport + "\n发信失败：SMTP 未配置", "发邮件给我", none, std::nullopt,
       false},
      {"a news prompt without searches, however long", kVerdictReport, "今日头条", none, std::nullopt, true},
      {"a news prompt with a search", kVerdictReport, "今日头条", searched, std::nullopt, false},
      {"done", "已清理 3 个文件", "清理临时文件", none, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(reply_needs_continuation(c.reply, c.prompt, c.tools, c.sent), c.more);
  }
  // The news digest's problem asks for more before the text rules do.
  const std::string cited = "## 新闻\n- https://made.up/a\n- https://made.up/b\n- https://made.up/c\n";
  const Messages results = {verdict_calls({{"web_search", {{"query", "新闻"}}}}),
                            chat::text_message("tool", "联网搜索结果\nURL: https://real.example/1\n")};
  EXPECT_TRUE(news_digest_failed(cited, "今日新闻", searched, std::nullopt, results));
  EXPECT_TRUE(needs_delivery_continuation(cited, "今日新闻", searched, std::nullopt, results));
  EXPECT_FALSE(news_digest_failed(cited, "今日新闻", searched, std::nullopt, {}));
}

TEST(DeliveryVerdict, DeliverNowIsDueForAnUnsentMail) {
  zelt::testing::ScopedTempDir root;
  const std::vector<std::string> none, mailed = {"send_email"}, six(6, "web_search");
  EXPECT_FALSE(deliver_now_due("整理代码", none, 10, root.path(), {}));
  EXPECT_FALSE(deliver_now_due("发邮件给我", none, 9, root.path(), {}));
  EXPECT_TRUE(deliver_now_due("发邮件给我", none, 10, root.path(), {}));
  EXPECT_FALSE(deliver_now_due("发邮件给我", mailed, 10, root.path(), {}));
  EXPECT_TRUE(deliver_now_due("新闻简报发邮件给我", six, 1, root.path(), {}));
  EXPECT_FALSE(deliver_now_due("发邮件给我", six, 1, root.path(), {}));
  zelt::testing::write_file(root / ".zelt-agent/digest.md", "x");
  EXPECT_TRUE(deliver_now_due("发邮件给我", none, 1, root.path(), {}));
}

}  // namespace
}  // namespace zelt::scheduled_task
