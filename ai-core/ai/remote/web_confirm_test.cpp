// The web turn's confirmation wait and the console messages typed meanwhile: answers that came
// first, the time-out with queued messages looked at, a cancelling message ending the wait with
// "6", and the replies to busy messages while no confirmation waits.
#include "ai/remote/web_confirm.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/remote/web_jobs.hpp"
#include "ai/session/session.hpp"
#include "base/channel.hpp"

namespace zelt::remote {
namespace {

class WebConfirmWait : public ::testing::Test {
 protected:
  WebConfirmWait() {
    session.config.prompt_language = config::PromptLanguage::Zh;
    clear_web_jobs_for_tests();
  }
  ~WebConfirmWait() override { clear_web_jobs_for_tests(); }

  std::shared_ptr<session::RemoteRuntime> runtime = session::new_runtime_state();
  session::Session session;
  const std::string source = "web:assistant:wait-1";
};

TEST_F(WebConfirmWait, AnAnswerThatCameFirstIsTakenAndTheChannelReleased) {
  ASSERT_TRUE(session::deliver_reply(runtime->phases, source, " 1 "));
  const auto channel = session::open_channel(runtime->phases, source);
  EXPECT_EQ(wait_remote_reply(*runtime, session, source, channel, 0), "1");
  EXPECT_FALSE(session::has_channel(runtime->phases, source));
}

TEST_F(WebConfirmWait, ATimeOutEndsWithNothingAfterLookingAtQueuedMessages) {
  session.pending_tool_calls = {session::PendingToolCall{"c1", "write_file", "write a.txt"}};
  // Steering while the calls wait: kept, and the wait goes on to its time-out.
  (void)queue_busy_web_message(source, "注意！别删文件", "job-x", std::nullopt);
  const auto channel = session::open_channel(runtime->phases, source);
  EXPECT_EQ(wait_remote_reply(*runtime, session, source, channel, 1), std::nullopt);
  EXPECT_TRUE(take_busy_web_messages(source).empty());
  EXPECT_EQ(session.pending_tool_calls.size(), 1u);
  EXPECT_FALSE(session::has_channel(runtime->phases, source));
}

TEST_F(WebConfirmWait, AMessageThatCancelsTheConfirmationEndsTheWaitWithSix) {
  session.pending_tool_calls = {session::PendingToolCall{"c1", "write_file", "write a.txt"}};
  (void)queue_busy_web_message(source, "算了，不用写文件了，帮我查一下今天北京的天气怎么样？", "job-x", std::nullopt);
  const auto channel = session::open_channel(runtime->phases, source);
  EXPECT_EQ(wait_remote_reply(*runtime, session, source, channel, 0), "6");
}

TEST_F(WebConfirmWait, BusyMessagesWithoutAConfirmationSteerOrMerge) {
  // A job of the source that stays running until the test lets it go.
  auto release = std::make_shared<base::Channel<int>>();
  update_web_job_services([release](WebJobServices& s) {
    s.run_web_turn = [release](const WebTurnRequest&) { (void)release->receive(); };
  });
  WebJobStart start;
  start.session_key = source;
  start.message = "work";
  const std::string job = start_web_job(std::move(start));
  const struct {
    const char* text;
    const char* reply;
  } cases[] = {
      {"/steer go left", "↪ 已记录纠偏：/steer go left"},
      {"also add a summary", "↪ 已并入当前回合（下一轮工具循环前注入）：also add a summary"},
      {"注意！别删文件", "↪ 已记录纠偏（任务进行中）：注意！别删文件"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    (void)queue_busy_web_message(source, c.text, job, std::nullopt);
    const std::size_t steering_before = session.steering_queue.size();
    EXPECT_FALSE(drain_web_busy_messages(*runtime, session, source, false));
    EXPECT_EQ(session.steering_queue.size(), steering_before + 1);
    EXPECT_EQ((*web_job_view(job))["progress"], c.reply);
  }
  release->close();
  update_web_job_services([](WebJobServices& s) { s.run_web_turn = nullptr; });
}

TEST(WebJobAwaitingConfirm, TheProgressCountsSubAgentCalls) {
  clear_web_jobs_for_tests();
  auto release = std::make_shared<base::Channel<int>>();
  update_web_job_services([release](WebJobServices& s) {
    s.run_web_turn = [release](const WebTurnRequest&) { (void)release->receive(); };
  });
  WebJobStart start;
  start.session_key = "web:assistant:await-1";
  const std::string job = start_web_job(std::move(start));
  const std::vector<session::PendingToolCall> calls = {
      session::PendingToolCall{"c1", "write_file", "w"},
      session::PendingToolCall{"c2", "run_shell_command", "s", nullptr, tools::ToolRisk::Medium, "researcher"}};
  EXPECT_TRUE(mark_job_awaiting_confirm(job, calls, false));
  const auto view = *web_job_view(job);
  EXPECT_EQ(view["status"], "needs_confirm");
  EXPECT_EQ(view["progress"], "⚠️ 等待你确认工具执行（其中 1 项来自子 Agent）…");
  EXPECT_EQ(view["pending_tools"].size(), 2u);
  EXPECT_TRUE(mark_job_awaiting_confirm(job, std::span(calls).first(1), true));
  EXPECT_EQ((*web_job_view(job))["progress"], "⚠️ Waiting for your tool confirmation…");
  EXPECT_TRUE(web_source_awaits_confirm("web:assistant:await-1"));
  resume_web_chat_job(job, "Continuing…");
  EXPECT_FALSE(web_source_awaits_confirm("web:assistant:await-1"));
  EXPECT_EQ((*web_job_view(job))["status"], "pending");
  EXPECT_EQ((*web_job_view(job))["progress"], "Continuing…");
  release->close();
  update_web_job_services([](WebJobServices& s) { s.run_web_turn = nullptr; });
  clear_web_jobs_for_tests();
}

TEST(WebJobAwaitingConfirm, AMissingJobIsReported) {
  const std::vector<session::PendingToolCall> calls = {session::PendingToolCall{"c1", "write_file", "w"}};
  EXPECT_FALSE(mark_job_awaiting_confirm("job-none", calls, false));
}

}  // namespace
}  // namespace zelt::remote
