#include "ai/scheduled_task/run_prompt_texts.hpp"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai/session/task_continuation_texts.hpp"
#include "base/testing/file_text.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::scheduled_task {
namespace {

std::size_t prompt_texts_count(std::string_view text, std::string_view part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != text.npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

session::LocalDateTime prompt_texts_start() {
  using namespace std::chrono;
  return {local_days{year{2026} / December / 27} + hours{8} + minutes{5}, hours{8}};
}

// The texts with their byte lengths; the path texts name the digest path as often as given.
struct PromptTextRow {
  const char* name;
  std::string_view text;
  std::size_t bytes;
  std::size_t paths;
};

const PromptTextRow kPromptTextRows[] = {
    {"instruction zh", kUnattendedInstructionZh, 459, 0},
    {"instruction en", kUnattendedInstructionEn, 461, 0},
    {"last chance zh", kLastChanceZh, 237, 1},
    {"last chance en", kLastChanceEn, 272, 1},
    {"send now zh", kSendNowZh, 233, 2},
    {"send now en", kSendNowEn, 242, 2},
    {"deliver now zh", kDeliverNowZh, 285, 1},
    {"deliver now en", kDeliverNowEn, 307, 1},
    {"news digest zh", kNewsDigestZh, 281, 1},
    {"news digest en", kNewsDigestEn, 296, 1},
    {"no suspension zh", kNoSuspensionZh, 230, 0},
    {"no suspension en", kNoSuspensionEn, 257, 0},
    {"wait claim zh", session::kDeferralPromptZh, 376, 1},
    {"wait claim en", session::kDeferralPromptEn, 392, 1},
    {"plain zh", session::kTaskPromptZh, 135, 0},
    {"plain en", session::kTaskPromptEn, 136, 0},
};

TEST(RunPromptTexts, EachTextHasItsLengthAndTakesTheTasksDigestPath) {
  const std::string prompt = "把简报写入 (`.zelt-agent/weekly.md`) 后发邮件";
  const std::string_view weekly = ".zelt-agent/weekly.md";
  for (const auto& row : kPromptTextRows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.text.size(), row.bytes);
    EXPECT_EQ(prompt_texts_count(row.text, session::kDefaultDigestPath), row.paths);
    const std::string moved = substitute_digest_path(row.text, prompt);
    EXPECT_EQ(prompt_texts_count(moved, weekly), row.paths);
    EXPECT_EQ(prompt_texts_count(moved, session::kDefaultDigestPath), 0u);
    EXPECT_EQ(moved.size(), row.bytes + row.paths * (weekly.size() - session::kDefaultDigestPath.size()));
  }
}

TEST(RunPromptTexts, ThePreambleOfAPlainAndOfANewsTask) {
  const auto start = prompt_texts_start();
  for (const bool english : {false, true}) {
    SCOPED_TRACE(english);
    const std::string first =
        session::format_run_time_line(start, english) +
        (english ? " Do not assume the year is 2024/2025.\n" : " 勿臆测为 2024/2025 年。\n") +
        std::string(english ? kUnattendedInstructionEn : kUnattendedInstructionZh) + "\n";
    EXPECT_EQ(unattended_run_preamble(start, "清理临时文件", english), first + "\n");
    const std::string news = unattended_run_preamble(start, "今日新闻，写入 .zelt-agent/weekly.md", english);
    ASSERT_TRUE(news.starts_with(first));
    ASSERT_TRUE(news.ends_with("\n\n"));
    const std::string block = news.substr(first.size(), news.size() - first.size() - 1);
    const std::string_view raw = english ? kNewsBlockEn : kNewsBlockZh;
    EXPECT_EQ(prompt_texts_count(block, "path=\".zelt-agent/weekly.md\""), 1u);
    EXPECT_EQ(prompt_texts_count(block, "body_file=\".zelt-agent/weekly.md\""), 1u);
    EXPECT_EQ(prompt_texts_count(block, "2026"), 2u);
    EXPECT_EQ(prompt_texts_count(block, english ? "At most ~6 web_search" : "每轮最多约 6 次"), 1u);
    // Only the placeholders changed: twice the 21-byte path for "{0}", "6" for "{1}", twice "2026" for "{2}".
    EXPECT_EQ(block.size(), raw.size() + 2 * (21 - 3) + (1 - 3) + 2 * (4 - 3));
  }
  EXPECT_TRUE(unattended_run_preamble(start, "x", true).starts_with("[Run time] 2026-12-27 08:05:00"));
}

class ContinuationChoice : public ::testing::Test {
 protected:
  std::string choose(std::string_view reply, std::string_view prompt, const std::vector<std::string>& tools,
                     std::size_t continuation, bool english = false) {
    return continuation_prompt(reply, prompt, tools, std::nullopt, {}, continuation, root.path(), english);
  }
  zelt::testing::ScopedTempDir root;
  const std::vector<std::string> none, mailed{"send_email"};
};

TEST_F(ContinuationChoice, TheCasesInOrder) {
  const std::string weekly_prompt = "整理周报写入 .zelt-agent/weekly.md 并发邮件给 a@b.cn";
  // Nothing written, nothing sent.
  EXPECT_EQ(choose("好的", "清理临时文件", none, 1), session::kTaskPromptZh);
  EXPECT_EQ(choose("好的", "清理临时文件", none, 1, true), session::kTaskPromptEn);
  EXPECT_EQ(choose("任务已暂停", weekly_prompt, none, 1), kNoSuspensionZh);
  EXPECT_EQ(choose("请稍等", weekly_prompt, none, 1),
            session::with_digest_path(session::kDeferralPromptZh, ".zelt-agent/weekly.md"));
  EXPECT_EQ(choose("好的", "今日新闻", none, 1), session::with_digest_path(kNewsDigestZh, session::kDefaultDigestPath));
  EXPECT_EQ(choose("好的", weekly_prompt, none, 10, true),
            session::with_digest_path(kDeliverNowEn, ".zelt-agent/weekly.md"));

  zelt::testing::write_file(root / ".zelt-agent/digest.md", "# 周报");
  EXPECT_EQ(choose("好的", weekly_prompt, none, 17),
            session::with_digest_path(kSendNowZh, ".zelt-agent/weekly.md"));
  EXPECT_EQ(choose("好的", weekly_prompt, none, 18),
            session::with_digest_path(kLastChanceZh, ".zelt-agent/weekly.md"));
  // Written and sent: past send-now and deliver-now, down to the reply's own case.
  EXPECT_EQ(choose("已清理 3 个文件", "清理临时文件", mailed, 17), session::kTaskPromptZh);
  EXPECT_EQ(choose("请稍等", "清理临时文件", mailed, 17), session::kDeferralPromptZh);
  EXPECT_EQ(choose("任务已暂停", weekly_prompt, mailed, 17, true), kNoSuspensionEn);
}

}  // namespace
}  // namespace zelt::scheduled_task
