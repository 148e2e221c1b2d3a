// The abort words, the watchdog prompt texts, the time-out notices and the previews, each as a
// table of the edges.
#include "ai/remote/confirm.hpp"

#include <gtest/gtest.h>

#include "ai/session/live_state.hpp"

namespace zelt::remote {
namespace {

TEST(AbortWords, OnlyTheWholeWordAborts) {
  const struct {
    const char* text;
    bool abort;
  } cases[] = {{"  ABORT  ", true},      {"/abort", true},      {"Cancel", true},       {"/cancel", true},
               {"中断", true},           {"中止", true},        {"停止", true},         {"取消任务", true},
               {" 停止任务\n", true},    {"abort now", false},  {"please cancel", false}, {"", false},
               {"stop", false},          {"/中断", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(is_abort_command(c.text), c.abort);
  }
}

TEST(WatchdogPromptText, BothLanguagesWithTheWriteNote) {
  session::PendingConfirm prompt;
  prompt.request_id = 3;
  prompt.prompt = "write_file";
  prompt.elapsed_secs = 42;
  prompt.kind = session::WatchdogKind::AbandonableWrite;
  EXPECT_EQ(watchdog_prompt_text(prompt, true),
            "⏳ Tool `write_file` has been running for 42s. Reply 1 = keep waiting; 2 = abort this turn. (write: abort "
            "returns UNKNOWN — it may already have taken effect; do not retry)");
  EXPECT_EQ(watchdog_prompt_text(prompt, false),
            "⏳ 工具 `write_file` 已运行 42 秒仍在执行。回复 1 = 继续等待；回复 2 = 中止本轮。（写操作：中止会返回「结果未知」，操作可能已生效，不要重试）");
  prompt.kind = session::WatchdogKind::Read;
  EXPECT_EQ(watchdog_prompt_text(prompt, false), "⏳ 工具 `write_file` 已运行 42 秒仍在执行。回复 1 = 继续等待；回复 2 = 中止本轮。");
}

TEST(WatchdogPromptLookup, TheRegisteredTurnsPromptOrNothing) {
  auto runtime = session::new_runtime_state();
  EXPECT_FALSE(pending_watchdog_prompt(*runtime, "telegram:1"));
  auto status = std::make_shared<session::LiveStateCell>();
  auto turn = session::register_remote_turn(runtime, "telegram:1",
                                            session::CommandSender(std::make_shared<session::CommandChannel>()), status);
  EXPECT_FALSE(pending_watchdog_prompt(*runtime, "telegram:1"));
  status->state.pending_confirm = session::PendingConfirm{.request_id = 9, .prompt = "shell"};
  ASSERT_TRUE(pending_watchdog_prompt(*runtime, "telegram:1"));
  EXPECT_EQ(pending_watchdog_prompt(*runtime, "telegram:1")->request_id, 9u);
}

TEST(ConfirmTimeoutNotice, SecondsBelowAnHourHoursFromThen) {
  const struct {
    std::uint64_t secs;
    bool english;
    const char* notice;
  } cases[] = {
      {0, false, "⏱ 确认通道已关闭，请重新发送消息继续。"},
      {0, true, "⏱ The confirmation channel closed; send a new message to continue."},
      {3599, false, "⏱ 工具确认超时（3599s），对话已暂停。可重新发送消息继续。"},
      {3599, true, "⏱ Tool confirmation timed out (3599s); the conversation is paused. Send a new message to continue."},
      {7200, false, "⏱ 工具确认超时（约 2 小时），对话已暂停。可重新发送消息继续。"},
      {7300, true,
       "⏱ Tool confirmation timed out (~2 hours); the conversation is paused. Send a new message to continue."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.secs);
    config::AiConfig config;
    config.task.remote_confirm_timeout_secs = c.secs;
    config.prompt_language = c.english ? config::PromptLanguage::En : config::PromptLanguage::Zh;
    EXPECT_EQ(confirm_timeout_notice(config), c.notice);
  }
}

TEST(NoticePreview, FortyEightCharactersThenAnEllipsis) {
  const std::string forty_eight(48, 'a');
  EXPECT_EQ(truncate_for_notice(forty_eight), forty_eight);
  EXPECT_EQ(truncate_for_notice(forty_eight + "b"), forty_eight + "…");
  std::string han;
  for (int i = 0; i < 60; ++i) han += "字";
  std::string cut;
  for (int i = 0; i < 48; ++i) cut += "字";
  EXPECT_EQ(truncate_for_notice(han), cut + "…");
}

}  // namespace
}  // namespace zelt::remote
