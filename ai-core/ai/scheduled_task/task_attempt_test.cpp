#include "ai/scheduled_task/task_attempt.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ai/scheduled_task/pending_call_settlement.hpp"
#include "ai/scheduled_task/task_run.hpp"
#include "ai/session/tool_call_services.hpp"
#include "ai/session/provider_testing.hpp"
#include "ai/tasks/task_audit.hpp"
#include "ai/tasks/task_checkpoint.hpp"
#include "ai/tasks/task_store_testing.hpp"

namespace zelt::scheduled_task {
namespace {

using http::testing::ScriptedHttpServer;
using http::testing::ScriptedResponse;
using session::testing::text_reply;
using session::testing::tool_reply;
using ::testing::HasSubstr;

// Attempts of a real task run whose session talks to a scripted model on loopback.
class TaskAttempt : public tasks::testing::TaskStoreTest {
 protected:
  void SetUp() override {
    TaskStoreTest::SetUp();
    inputs.task = interval_task("attempt-" + std::to_string(++counter_));
    inputs.task.name = "要点整理";
    inputs.task.agent_id = "assistant";
    inputs.task.prompt = "整理本周工作要点";
    inputs.trigger = "schedule";
    inputs.config = session::testing::loopback_config(server);
    inputs.config.prompt_language = config::PromptLanguage::Zh;
  }
  std::vector<std::string> user_texts(std::size_t request) const {
    std::vector<std::string> texts;
    const nlohmann::json body = nlohmann::json::parse(server.requests().at(request).body);
    for (const auto& m : body["messages"])
      if (m.value("role", "") == "user" && m["content"].is_string()) texts.push_back(m["content"].get<std::string>());
    return texts;
  }

  ScriptedHttpServer server;
  TaskRunInputs inputs;
  static inline int counter_ = 0;
};

TEST_F(TaskAttempt, WhatCannotRunFailsBeforeAnySession) {
  tasks::AiTask news = inputs.task;
  news.prompt = "整理今天的科技新闻";
  tasks::AiTask stranger = inputs.task;
  stranger.agent_id = "nobody";
  const struct {
    const char* name;
    tasks::AiTask task;
    const char* output;
    const char* error;
  } cases[] = {
      {"news without web search", news,
       "新闻/简报任务需要联网搜索：请在 AI 设置 → 联网搜索 中启用，并配置搜索 API（或 DuckDuckGo）", "web_search disabled"},
      {"unknown agent", stranger, "未知 Agent: nobody", "unknown agent"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TaskRunInputs given = inputs;
    given.task = c.task;
    const TaskRunOutcome outcome = run_task_attempt(given, base::make_cancel_flag());
    EXPECT_EQ(outcome.output, c.output);
    EXPECT_EQ(outcome.error, c.error);
    EXPECT_EQ(outcome.attempt, 1u);
    EXPECT_FALSE(outcome.success);
    EXPECT_FALSE(tasks::load_task_checkpoint(c.task.id));
  }
  EXPECT_TRUE(tasks::read_task_audit(10, std::nullopt).empty());
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(TaskAttempt, TheSecondAttemptResumesTheConversationWithTheFirstError) {
  const std::string report = "## 本周要点\n- 完成了接口联调，修复两个缺陷。\n- 补齐了测试并整理了发布说明。";
  server.push(ScriptedResponse::json(400, R"({"error":{"message":"bad request from the script"}})"));
  server.push(text_reply(report));
  RunWaits waits;
  std::vector<std::chrono::seconds> back_offs;
  waits.sleep = [&](std::chrono::seconds d) { back_offs.push_back(d); };
  const TaskRunOutcome outcome = run_task_with_retries(inputs, {}, waits);
  ASSERT_TRUE(outcome.success) << outcome.output;
  EXPECT_EQ(outcome.output, report);
  EXPECT_EQ(outcome.attempt, 2u);
  EXPECT_EQ(back_offs, std::vector<std::chrono::seconds>{std::chrono::seconds(2)});
  EXPECT_FALSE(tasks::load_task_checkpoint(inputs.task.id));

  ASSERT_GE(server.requests().size(), 2u);
  const auto resumed = user_texts(server.requests().size() - 1);
  ASSERT_FALSE(resumed.empty());
  // The same conversation: the first attempt's prompt is still there, then the resume text naming
  // the error.
  EXPECT_THAT(resumed.front(), HasSubstr("【执行时刻】"));
  EXPECT_THAT(resumed.front(), HasSubstr("整理本周工作要点"));
  EXPECT_TRUE(std::ranges::any_of(resumed, [](const std::string& t) {
    return t.starts_with("【恢复任务】上次执行在完成前中断（") && t.find("bad request from the script") != std::string::npos;
  })) << nlohmann::json(resumed).dump(2);

  const auto audit = tasks::read_task_audit(10, inputs.task.id);
  ASSERT_EQ(audit.size(), 2u);  // newest first
  EXPECT_TRUE(audit[0].value("success", false));
  EXPECT_FALSE(audit[1].value("success", true));
}

TEST_F(TaskAttempt, ARequestPushedToTheTasksChatEndsTheRunWaitingForApproval) {
  // Every call waits here (as a write does under the read-only policy), and the chat takes cards.
  session::update_tool_call_services([](session::ToolCallServices& s) {
    s.call_needs_confirmation = [](session::Session&, const chat::ToolCall&, const nlohmann::json&) { return true; };
  });
  std::vector<std::string> cards;
  install_remote_source_sender([&](std::string_view source, std::string_view text) -> Result<void> {
    cards.push_back(std::string(source) + " " + std::string(text));
    return {};
  });
  inputs.task.notify = {tasks::NotifyChannel::Telegram};
  inputs.task.notify_target = "42";
  server.push(tool_reply("call_1", "write_file", R"({"path":"notes.md","content":"要点"})"));
  const TaskRunOutcome outcome = run_task_with_retries(inputs);
  session::install_tool_call_services({});
  install_remote_source_sender({});

  EXPECT_FALSE(outcome.success);
  EXPECT_TRUE(outcome.waiting_approval);
  EXPECT_EQ(outcome.attempt, 1u);  // waiting for approval is not retried
  EXPECT_EQ(outcome.output, "等待工具授权: 等待工具授权（1 项已推送到来源聊天）；批准后将自动续跑。");
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_THAT(cards[0], HasSubstr("telegram:42 ⏳ 定时任务「要点整理」需要工具授权"));
  ASSERT_EQ(outcome.tools_rejected.size(), 1u);
  EXPECT_THAT(outcome.tools_rejected[0], ::testing::StartsWith("write_file (awaiting_approval:"));
  EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace
}  // namespace zelt::scheduled_task
