#include "ai/scheduled_task/task_session_services.hpp"

#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ai/provider_error/api_error.hpp"
#include "ai/session/model_step.hpp"
#include "ai/session/provider_testing.hpp"
#include "ai/session/task_continuation_texts.hpp"
#include "ai/session/turn_loop.hpp"

namespace zelt::scheduled_task {
namespace {

using http::testing::ScriptedHttpServer;
using session::testing::text_reply;

// A task session driving a real turn against a scripted model on loopback.
class TaskSessionTurn : public ::testing::Test {
 protected:
  TaskSessionTurn() {
    session.config = session::testing::loopback_config(server);
    session.config.prompt_language = config::PromptLanguage::Zh;
    session.services = std::make_shared<TaskSessionServices>();
    session.scheduled_context = nlohmann::json::object();
    session.conversation_id = "task-session-" + std::to_string(++counter_);
  }
  session::TurnOutcome run(std::string prompt) {
    session.task_prompt = prompt;
    session::TurnRequest request;
    request.config = session.config;
    session::process_inbound_message(session, prompt, {}, 0);
    return session::drive_turn(session, request, "", std::nullopt, std::nullopt, [](const session::TurnEvent&) {},
                               base::make_cancel_flag(), session::testing::direct_transport());
  }

  ScriptedHttpServer server;
  session::Session session;
  static inline int counter_ = 0;
};

TEST_F(TaskSessionTurn, AReplyThatMakesTheUserWaitIsContinuedWithTheTasksDigestPath) {
  server.push(text_reply("好的，请稍等，马上发送"));
  server.push(text_reply("## 周报\n- 一\n- 二"));
  auto reply = run("整理周报写入 .zelt-agent/weekly.md 后发邮件");
  ASSERT_TRUE(reply) << provider::fmt_api_error(reply.error());
  EXPECT_EQ(*reply, "## 周报\n- 一\n- 二");
  ASSERT_EQ(server.requests().size(), 2u);
  const auto body = nlohmann::json::parse(server.requests().back().body);
  // The continuation went to the model as the next user message (its runtime context after it).
  EXPECT_THAT(body["messages"].back()["content"].get<std::string>(),
              ::testing::StartsWith(session::with_digest_path(session::kDeferralPromptZh, ".zelt-agent/weekly.md")));
}

TEST_F(TaskSessionTurn, ATaskThatMustNotSendAndIsDoneStops) {
  server.push(text_reply("今日已发过 DAILY_SENT_FLAG，请稍等下次"));
  server.push(text_reply("不应请求"));
  auto reply = run("若已发送则禁止重发，标记 DAILY_SENT_FLAG");
  ASSERT_TRUE(reply) << provider::fmt_api_error(reply.error());
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(TaskSessionServices, AnswersFromTheRunsTextTests) {
  TaskSessionServices services("晨报");
  EXPECT_EQ(services.scheduled_task_name(session::Session{}), "晨报");
  EXPECT_EQ(TaskSessionServices().scheduled_task_name(session::Session{}), std::nullopt);
  EXPECT_TRUE(services.is_deferral_reply("PLEASE WAIT"));
  EXPECT_FALSE(services.is_deferral_reply("## 日报"));
  EXPECT_EQ(services.digest_file_path("写入 `.zelt-agent/weekly.md`"), ".zelt-agent/weekly.md");
  EXPECT_EQ(services.digest_file_path("整理"), ".zelt-agent/digest.md");
  const session::History history = {chat::text_message("tool", "RUN_FLAG_1 已存在")};
  EXPECT_TRUE(services.task_forbids_sending_and_done("不要发信 RUN_FLAG_1", "好", history));
  EXPECT_FALSE(services.task_forbids_sending_and_done("不要发信 RUN_FLAG_1", "好", {}));
}

}  // namespace
}  // namespace zelt::scheduled_task
