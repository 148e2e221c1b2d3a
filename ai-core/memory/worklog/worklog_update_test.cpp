// The work-log update's prompt, request and stored row: a recorded completion for the request's
// form, a scripted loopback provider for the whole road, the real local store for the row.
#include "memory/worklog/worklog_update.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/config/log_lines_testing.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "memory/store/memory_backend.hpp"
#include "memory/store/memory_operations.hpp"

namespace zelt::memory {
namespace {

using nlohmann::json;

chat::ChatMessage worklog_message(std::string role, json content) {
  chat::ChatMessage m;
  m.role = std::move(role);
  m.content = std::move(content);
  return m;
}

TEST(WorklogUpdatePromptTest, TheTranscriptOfTheMessagesWithText) {
  const std::string long400 = std::string(399, 'a') + "é";
  const std::string long401 = long400 + "z";
  const std::vector<chat::ChatMessage> messages = {
      worklog_message("user", "fix the bug"),
      worklog_message("assistant", json::array({json{{"type", "image_url"}}, json{{"type", "text"}, {"text", "one"}},
                                        json{{"type", "text"}, {"text", "two"}}})),
      worklog_message("tool", ""),
      worklog_message("user", long400),
      worklog_message("assistant", long401),
  };
  EXPECT_EQ(worklog_update_prompt(messages, false),
            "以下是最近的 AI 对话记录：\n\n[user]: fix the bug\n[assistant]: one\ntwo\n[user]: " + long400 +
                "\n[assistant]: " + long400 +
                "…\n\n\n---\n请用中文简要总结以上对话中 **AI 实际完成了哪些工作**。格式：一行一条，每条以「- 」开头。"
                "只写已完成的具体工作（修改了什么文件、实现了什么功能、修复了什么 bug），不要写过程、不要编号、不要多余解释。"
                "如果工作很少或没有实质性工作，写「- 对话交流，无实质代码变更」。\n\n总结：");
  const std::string english = worklog_update_prompt({}, true);
  EXPECT_EQ(english,
            "以下是最近的 AI 对话记录：\n\n\n\n---\nBriefly summarize in English what the AI **actually completed** in "
            "the conversation above.Format: one item per line, each starting with \"- \". Only list concrete "
            "completed work (files changed, features implemented, bugs fixed)—no process narration, numbering, or "
            "extra commentary.If there was little or no substantive work, write \"- Conversation only, no code "
            "changes\".\n\nSummary:");
}

TEST(WorklogUpdateTest, TheRequestAndTheStoredRow) {
  WorklogUpdate work;
  work.config = config::default_ai_config();
  for (int i = 0; i < 25; ++i) work.messages.push_back(worklog_message(i % 2 ? "assistant" : "user", fmt::format("m{}", i)));
  work.agent_id = "worklog-agent";
  work.project_id = "/p";
  work.first_turn = 11;
  work.last_turn = 20;
  work.system_prompt = "identity";
  std::vector<chat::ChatMessage> sent;
  std::string system;
  config::testing::LogLines log;
  run_worklog_update(work, [&](const config::AiConfig&, std::string_view s, std::span<const chat::ChatMessage> m)
                               -> std::expected<std::optional<std::string>, std::string> {
    system = s;
    sent.assign(m.begin(), m.end());
    return std::optional<std::string>("- 对话交流，无实质代码变更");
  });
  EXPECT_EQ(system, "identity");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].role, "system");
  EXPECT_EQ(sent[0].content, json("identity"));
  EXPECT_EQ(sent[1].role, "user");
  const std::string prompt = sent[1].content->get<std::string>();
  EXPECT_EQ(prompt.find("]: m4\n"), std::string::npos);
  EXPECT_NE(prompt.find("[assistant]: m5\n"), std::string::npos);
  EXPECT_NE(prompt.find("[user]: m24\n"), std::string::npos);
  EXPECT_EQ(log.count("[INFO ] [ai.worklog] 第 11-20 轮工作日记已保存"), 1u);
  auto backend = shared_local_backend();
  ASSERT_TRUE(backend);
  auto rows = memory_recent_worklog(*backend, "worklog-agent", 5);
  ASSERT_TRUE(rows) << rows.error().message;
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ(rows->at(0).summary, "- 对话交流，无实质代码变更");
  EXPECT_EQ(rows->at(0).turn_start, 11u);

  run_worklog_update(work, [](const config::AiConfig&, std::string_view, std::span<const chat::ChatMessage>)
                               -> std::expected<std::optional<std::string>, std::string> {
    throw std::runtime_error("inside the thread");
  });
  EXPECT_EQ(log.count("工作日记线程异常: inside the thread"), 1u);
}

TEST(WorklogUpdateTest, ThroughAScriptedProvider) {
  http::testing::ScriptedHttpServer server;
  WorklogUpdate work;
  work.config = config::default_ai_config();
  config::ApiProfile profile = config::new_api_profile("wl", "Worklog");
  profile.base_url = server.url("/v1");
  profile.api_key = "sk-test";
  profile.model = "gpt-4o-mini";
  work.config.api_profiles = {profile};
  work.config.active_api_id = "wl";
  work.messages = {worklog_message("user", "hi")};
  work.agent_id = "scripted-agent";
  work.first_turn = 1;
  work.last_turn = 2;
  config::testing::LogLines log;
  server.push(http::testing::ScriptedResponse::json(500, R"({"error":{"message":"model down"}})"));
  run_worklog_update(work);
  EXPECT_EQ(log.count("[WARN ] [ai.worklog] 工作日记生成失败: "), 1u);
  const json reply = {{"choices", {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", "- 修好了"}}},
                                    {"finish_reason", "stop"}}}}};
  server.push(http::testing::ScriptedResponse::json(200, reply.dump()));
  run_worklog_update(work);
  EXPECT_EQ(log.count("[INFO ] [ai.worklog] 第 1-2 轮工作日记已保存"), 1u);
  ASSERT_GE(server.requests().size(), 2u);
  EXPECT_EQ(json::parse(server.requests().back().body).contains("tools"), false);
}

TEST(WorklogUpdateTest, TextAfterTheLineBreak) {
  EXPECT_EQ(text_after_line_break("partial\nwhole\n", 7), "whole\n");
  EXPECT_EQ(text_after_line_break("line\n", 4), "");
}

}  // namespace
}  // namespace zelt::memory
