// Web chat jobs that run real turns of the conversation's pooled session against a scripted model
// on loopback: a plain answer, a write held for confirmation and allowed or declined through the
// job, and an answer typed while nothing waits.
#include "ai/remote/web_turn.hpp"

#include <filesystem>
#include <fstream>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/agents/builtin_agents.hpp"
#include "ai/config/log_lines_testing.hpp"
#include "ai/inbox/test_support.hpp"
#include "ai/permission_policy/decided_call.hpp"
#include "ai/provider/provider_client_testing.hpp"
#include "ai/remote/confirm.hpp"
#include "ai/remote/confirm_flow.hpp"
#include "ai/remote/inbound.hpp"
#include "ai/remote/pool.hpp"
#include "ai/remote/pooled_turn.hpp"
#include "ai/remote/telegram_pairing.hpp"
#include "ai/remote/web_jobs.hpp"
#include "ai/session/session_testing.hpp"
#include "ai/session/tool_call_services.hpp"
#include "ai/slash/slash_catalogue.hpp"
#include "ai/tasks/task_events.hpp"
#include "ai/tool_catalog/execute/tool_body_registry.hpp"
#include "base/channel.hpp"
#include "base/http/testing/openai_stream_replies.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::remote {
namespace {

using namespace std::chrono_literals;
namespace scripted = http::testing;

class WebTurn : public ::testing::Test {
 protected:
  WebTurn() {
    clear_web_jobs_for_tests();
    permission_policy::install_decided_tool_calls();
    install_session_confirm_replies();
    config.remote.remote_mirror_desktop_session = false;
    config.project_root = workspace.path().string();
    config.permissions.file.write = true;
    config.permissions.project.write = true;
    // The file tool's body is not linked into this binary: a small real one writes the file.
    tools::register_tool_body("write_file", tools::ToolRoad::Both, [this](const tools::ToolBodyCall& call) {
      std::ofstream(workspace.path() / call.arguments.value("path", "x")) << call.arguments.value("content", "");
      return tools::ToolBodyOutcome::output("written");
    });
  }
  ~WebTurn() override {
    tools::unregister_tool_body("write_file");
    clear_web_jobs_for_tests();
  }

  std::string start(const std::string& key, const std::string& message) {
    WebJobStart chat;
    chat.config = config;
    chat.session_key = key;
    chat.message = message;
    return start_web_job(std::move(chat));
  }
  // Polls the job until its status is `until` or it finished.
  nlohmann::json poll(const std::string& job, std::string_view until = "done") {
    nlohmann::json view;
    for (int i = 0; i < 2000; ++i) {
      view = *web_job_view(job);
      if (view["status"] == until || view["status"] == "done" || view["status"] == "error") break;
      std::this_thread::sleep_for(5ms);
    }
    return view;
  }

  zelt::testing::ScopedTempDir workspace;
  scripted::ScriptedHttpServer server;
  config::AiConfig config = provider::client_testing::loopback_config(server);
};

TEST_F(WebTurn, AMessageEndsDoneWithTheModelsReply) {
  server.push(scripted::text_reply("Hello from the pool"));
  const std::string job = start("web:assistant:web-turn-1", "hi");
  const auto view = poll(job);
  EXPECT_EQ(view["status"], "done") << view.dump();
  EXPECT_EQ(view["reply"], "[General Assistant] Hello from the pool");
  EXPECT_EQ(view["stream"], "Hello from the pool");
  // The next message continues the conversation.
  server.push(scripted::text_reply("second"));
  EXPECT_EQ(poll(start("web:assistant:web-turn-1", "again"))["reply"], "[General Assistant] second");
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_NE(server.requests()[1].body.find("Hello from the pool"), std::string::npos);
}

// Whether a "remote_message" task event was recorded since the last look (the events are taken).
bool web_turn_remote_message_recorded() {
  bool found = false;
  for (const auto& event : tasks::drain_task_events())
    found = found || std::holds_alternative<tasks::task_trigger::RemoteMessage>(event);
  return found;
}

TEST_F(WebTurn, EarlyAnswersEndTheJobDoneWithoutATurnOrATaskEvent) {
  (void)web_turn_remote_message_recorded();
  std::filesystem::remove(pairing_store_path());
  config.remote.telegram_dm_pairing = true;
  install_team_im_command_handler([](const config::AiConfig&, std::string_view source, std::string_view text)
                                      -> std::optional<std::string> {
    if (text != "/pending") return std::nullopt;
    return "pending of " + std::string(source);
  });
  const struct {
    const char* key;
    const char* message;
    const char* reply;
  } cases[] = {
      {"telegram:4242", "hello", "🔐 需配对。id: telegram:4242\n管理员发：/pair 或 /pair telegram:4242"},
      {"web:assistant:web-early", "  /pending ", "pending of web:assistant:web-early"},
      {"web:assistant:web-early", "/help", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const auto view = poll(start(c.key, c.message));
    EXPECT_EQ(view["status"], "done") << view.dump();
    EXPECT_EQ(view["reply"], c.reply ? c.reply : slash::current_slash_help_text());
  }
  install_team_im_command_handler(nullptr);
  // The gate's store and its lock file go, as other tests of the store expect.
  std::filesystem::remove(pairing_store_path());
  std::filesystem::remove(std::filesystem::path(pairing_store_path()) += ".lock");
  EXPECT_TRUE(server.requests().empty());
  EXPECT_FALSE(web_turn_remote_message_recorded());
  // A message that reaches the turn records the event.
  server.push(scripted::text_reply("ok"));
  EXPECT_EQ(poll(start("web:assistant:web-early", "a question"))["status"], "done");
  EXPECT_TRUE(web_turn_remote_message_recorded());
}

TEST_F(WebTurn, ATurnThatGivesNothingEndsWithTheNoReplyTextOfTheLanguage) {
  const struct {
    config::PromptLanguage language;
    const char* reply;
  } cases[] = {{config::PromptLanguage::Zh, "（无回复）"}, {config::PromptLanguage::En, "(no reply)"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    config.prompt_language = c.language;
    const std::string key = std::string("web:assistant:web-empty-") + c.reply;
    // A chat turn holds the conversation's session: the web turn runs nothing.
    const auto runtime = session::remote_runtime();
    auto held = take_pool_session(runtime, key, config);
    ASSERT_TRUE(held);
    const auto view = poll(start(key, "anyone?"));
    return_pool_session(runtime, key, config, std::move(*held));
    EXPECT_EQ(view["status"], "done") << view.dump();
    EXPECT_EQ(view["reply"], c.reply);
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(WebTurn, AnInterruptAfterStreamedTextEndsWithTheInterruptedText) {
  auto gate = std::make_shared<scripted::Gate>();
  server.push(scripted::ScriptedResponse::event_stream(
      {scripted::Chunk{scripted::data_line({{"choices", {{{"index", 0}, {"delta", {{"content", "partial an"}}}}}}})},
       scripted::WaitFor{gate},
       scripted::Chunk{scripted::data_line({{"choices", {{{"index", 0}, {"delta", {{"content", "swer"}}}}}}})},
       scripted::Chunk{scripted::data_line(
           {{"choices", {{{"index", 0}, {"delta", nlohmann::json::object()}, {"finish_reason", "stop"}}}}})},
       scripted::Chunk{"data: [DONE]\n\n"}}));
  const std::string job = start("web:assistant:web-interrupt", "tell me");
  nlohmann::json view;
  for (int i = 0; i < 2000; ++i) {
    view = *web_job_view(job);
    if (view["stream"] == "partial an") break;
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_EQ(view["stream"], "partial an") << view.dump();
  ASSERT_TRUE(interrupt_remote_turn(job));
  gate->open();
  view = poll(job);
  EXPECT_EQ(view["status"], "done") << view.dump();
  EXPECT_EQ(view["reply"], config.prompt_language == config::PromptLanguage::En ? "⏹ Conversation interrupted."
                                                                                 : "⏹ 对话已中断。");
}

TEST_F(WebTurn, AWriteWaitsForTheJobsConfirmation) {
  const struct {
    const char* answer;
    bool written;
  } cases[] = {{"1", true}, {"2", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    const std::string file = std::string("note-") + c.answer + ".txt";
    server.push(scripted::tool_reply("call_w", "write_file",
                                     nlohmann::json{{"path", file}, {"content", "hello"}}.dump()));
    server.push(scripted::text_reply("all done"));
    const std::string job = start(std::string("web:assistant:web-confirm-") + c.answer, "write it");
    const auto waiting = poll(job, "needs_confirm");
    ASSERT_EQ(waiting["status"], "needs_confirm") << waiting.dump();
    ASSERT_EQ(waiting["pending_tools"].size(), 1u);
    EXPECT_EQ(waiting["pending_tools"][0]["name"], "write_file");
    ASSERT_TRUE(handle_watchdog_action(job, c.answer));
    const auto view = poll(job);
    EXPECT_EQ(view["status"], "done") << view.dump();
    EXPECT_EQ(std::filesystem::exists(workspace.path() / file), c.written);
    if (c.written) {
      EXPECT_EQ(view["reply"], "[General Assistant] all done");
    } else {
      // The turn stops at the refusal with the session's own notice; the model is not asked again.
      EXPECT_EQ(view["reply"], "🚫 已拒绝「write_file」。我已停下，请直接说明下一步要做什么。");
    }
  }
}

// A message typed while the turn runs is taken into the turn between the steps of a round and
// reaches the model's next request, through the durable inbox when the process owns it and the
// in-memory steering queue otherwise.
TEST_F(WebTurn, AMessageTypedDuringTheTurnReachesTheModelsNextRequest) {
  session::install_round_tool_batch();
  config.task.steering_enabled = true;
  for (const bool owned : {false, true}) {
    SCOPED_TRACE(owned ? "durable inbox" : "in-memory queue");
    zelt::testing::ScopedTempDir data;
    zelt::testing::ScopedEnv data_env{"ZELT_DATA_DIR", data.path().string()};
    std::optional<inbox::testing::OwnedInbox> inbox;
    if (owned) inbox.emplace();
    const std::size_t before = server.requests().size();
    auto gate = std::make_shared<scripted::Gate>();
    auto first = scripted::tool_reply("call_r", "read_file", R"({"path":"a.txt"})");
    first.before_head.push_back(scripted::WaitFor{gate});
    server.push(first);
    server.push(scripted::text_reply("noted"));
    const std::string key = owned ? "web:assistant:web-steer-inbox" : "web:assistant:web-steer";
    const std::string job = start(key, "look at a.txt");
    ASSERT_TRUE(server.wait_for_requests(before + 1, 10s));
    const auto accepted = queue_busy_web_message(key, "also mention bananas", job, std::nullopt);
    EXPECT_EQ(accepted["status"], "steering_accepted");
    gate->open();
    EXPECT_EQ(poll(job)["status"], "done");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), before + 2);
    EXPECT_EQ(requests[before].body.find("also mention bananas"), std::string::npos);
    EXPECT_NE(requests[before + 1].body.find("also mention bananas"), std::string::npos) << requests[before + 1].body;
    EXPECT_TRUE(take_busy_web_messages(key).empty());
  }
}

TEST_F(WebTurn, AnAbortDuringTheConfirmationAndATimeOutEndTheTurn) {
  // The abort of the console: "6" to the waiting confirmation, then the interrupted text.
  server.push(scripted::tool_reply("call_a", "write_file", R"({"path":"a.txt","content":"x"})"));
  std::string job = start("web:assistant:web-abort", "write it");
  ASSERT_EQ(poll(job, "needs_confirm")["status"], "needs_confirm");
  ASSERT_TRUE(interrupt_remote_turn(job));
  auto view = poll(job);
  EXPECT_EQ(view["status"], "done");
  EXPECT_EQ(view["reply"], "⏹ Conversation interrupted.");
  EXPECT_FALSE(std::filesystem::exists(workspace.path() / "a.txt"));

  // No answer within the configured time-out.
  config.task.remote_confirm_timeout_secs = 1;
  server.push(scripted::tool_reply("call_b", "write_file", R"({"path":"b.txt","content":"x"})"));
  job = start("web:assistant:web-timeout", "write it");
  view = poll(job);
  EXPECT_EQ(view["status"], "done");
  EXPECT_EQ(view["reply"], confirm_timeout_notice(config));
  EXPECT_FALSE(std::filesystem::exists(workspace.path() / "b.txt"));
}

// A new instruction typed while a write waits drops the write and becomes what the turn answers.
TEST_F(WebTurn, ANewInstructionDuringTheConfirmationIsTheNextRoundsRequest) {
  server.push(scripted::tool_reply("call_n", "write_file", R"({"path":"n.txt","content":"x"})"));
  server.push(scripted::text_reply("listed instead"));
  const std::string key = "web:assistant:web-new-instruction";
  const std::string job = start(key, "write it");
  ASSERT_EQ(poll(job, "needs_confirm")["status"], "needs_confirm");
  (void)queue_busy_web_message(key, "which files are in the docs folder?", job, std::nullopt);
  const auto view = poll(job);
  EXPECT_EQ(view["status"], "done") << view.dump();
  EXPECT_EQ(view["reply"], "[General Assistant] listed instead");
  EXPECT_FALSE(std::filesystem::exists(workspace.path() / "n.txt"));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[1].body.find("which files are in the docs folder?"), std::string::npos) << requests[1].body;
}

TEST_F(WebTurn, AGatewayTurnRunsWhileAWebTurnOfTheSameAgentWaits) {
  auto gate = std::make_shared<scripted::Gate>();
  auto held = scripted::text_reply("web reply");
  held.before_head.push_back(scripted::WaitFor{gate});
  server.push(held);
  server.push(scripted::text_reply("gateway reply"));
  const std::string job = start("web:assistant:web-side", "slow question");
  ASSERT_TRUE(server.wait_for_requests(1, 10s));
  // The web turn holds its entry's lock; the gateway's source has an entry of its own.
  const auto gateway = run_gateway_agent_turn(session::remote_runtime(), config, "assistant", "side-by-side", "quick one");
  ASSERT_TRUE(gateway) << gateway.error();
  EXPECT_EQ(*gateway, "gateway reply");
  EXPECT_EQ((*web_job_view(job))["status"], "pending");
  gate->open();
  EXPECT_EQ(poll(job)["reply"], "[General Assistant] web reply");
}

TEST_F(WebTurn, AnAnswerForAJobThatWaitsForNothingIsRefused) {
  server.push(scripted::text_reply("fine"));
  const std::string job = start("web:assistant:web-turn-3", "hi");
  EXPECT_EQ(poll(job)["status"], "done");
  const auto refused = handle_watchdog_action(job, "1");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "当前任务不在待确认状态（可能已超时或已完成）");
}

TEST_F(WebTurn, ASlowToolsQuestionShowsInTheJobAndTakesTheConsolesAnswer) {
  auto release = std::make_shared<base::Channel<int>>();
  update_web_job_services([release](WebJobServices& s) {
    s.run_web_turn = [release](const WebTurnRequest&) { (void)release->receive(); };
  });
  const std::string job = start("web:assistant:web-watchdog", "slow work");
  auto slot = std::make_shared<session::PendingConfirmSlot>();
  register_web_chat_job_watchdog(job, slot);
  const auto asked = session::ask_watchdog_question(*slot, "run_shell_command", 31, 269,
                                                    session::WatchdogKind::AbandonableWrite, true);
  const auto view = *web_job_view(job);
  ASSERT_TRUE(view.contains("watchdog")) << view.dump();
  EXPECT_EQ(view["watchdog"]["id"], asked.request_id);
  EXPECT_EQ(view["watchdog"]["label"], "run_shell_command");
  EXPECT_EQ(view["watchdog"]["kind"], "abandonable_write");
  const auto expired = handle_watchdog_action(job, fmt::format("watchdog:continue:{}", asked.request_id + 1));
  ASSERT_FALSE(expired);
  EXPECT_EQ(expired.error().message, "看门狗提示已过期（工具可能已返回）");
  EXPECT_TRUE(handle_watchdog_action(job, fmt::format("watchdog:continue:+{}", asked.request_id)));
  const auto answer = session::take_watchdog_answer(*slot);
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, (session::WatchdogAnswer{asked.request_id, session::WatchdogChoiceValue::KeepWaiting}));
  clear_web_chat_job_watchdog(job);
  EXPECT_FALSE(web_job_view(job)->contains("watchdog"));
  release->close();
  update_web_job_services([](WebJobServices& s) { s.run_web_turn = nullptr; });
}

TEST(WebReplyLabel, TheAgentsNameAndARealTextForAPlaceholder) {
  session::Session session;
  session.config.prompt_language = config::PromptLanguage::Zh;
  config::AgentProfile writer;
  writer.id = "writer";
  writer.name = "Writer";
  session.config.custom_agents = {writer};
  session.conversation_id = "c-1";
  session.conversations = {conversation::ConversationMeta{.id = "c-1", .title = " Notes "}};
  const std::string builtin_name = agents::builtin_agent_profile(config::PromptLanguage::Zh).front().name;
  session.agent_id = agents::builtin_agent_profile(config::PromptLanguage::Zh).front().id;
  EXPECT_EQ(label_web_reply(session, "  hi  "), "[" + builtin_name + "] hi");
  session.config.remote.remote_web_reply_title = true;
  EXPECT_EQ(label_web_reply(session, "hi"), "[" + builtin_name + " · Notes] hi");
  session.conversations.front().title = " ";
  EXPECT_EQ(label_web_reply(session, "hi"), "[" + builtin_name + " · 对话] hi");
  session.config.remote.remote_web_reply_title = false;
  session.agent_id = "writer";
  EXPECT_EQ(label_web_reply(session, "（无回复）"), "[Writer] 操作已完成（模型未生成文字总结，可在 AI 面板查看详情）");
  session.mutable_ui_messages().push_back(chat::UiMessage{.role = chat::UiRole::Assistant, .text = "the real answer"});
  session.mutable_ui_messages().push_back(chat::UiMessage{.role = chat::UiRole::Assistant, .text = "3 项操作待确认"});
  EXPECT_EQ(label_web_reply(session, "✓ 完成"), "[Writer] the real answer");
  session.agent_id = "nobody-known";
  EXPECT_EQ(label_web_reply(session, "x"), "[nobody-known] x");
}

TEST(WebChatJobs, TheActiveCountAndTheReloadNotice) {
  clear_web_jobs_for_tests();
  EXPECT_EQ(count_active_web_chat_jobs(), 0u);
  const auto before = session::remote_runtime()->reload_epoch.load();
  EXPECT_EQ(notify_sessions_reload(), 0u);
  EXPECT_EQ(session::remote_runtime()->reload_epoch.load(), before + 1);
}

// Loads the configuration the test sets, so a reload is seen in the session.
class WebTurnReloadServices : public session::SessionServices {
 public:
  config::AiConfig loaded;
  config::AiConfig load_config() override { return loaded; }
};

TEST(WebTurnReload, ANewGenerationReloadsTheJobsSessionAndKeepsItsProject) {
  const config::testing::LogLines log;
  auto services = std::make_shared<WebTurnReloadServices>();
  services->loaded.model = "after";
  services->loaded.project_root = "/elsewhere";
  session::Session session = session::testing::session_with(services);
  session.remote_runtime = session::new_runtime_state();
  session.config.model = "before";
  session.config.project_root = "/job";
  std::uint64_t seen = 3;

  log_web_job_config_reload(3, session, seen);
  EXPECT_EQ(session.config.model, "before") << "the same generation reloads nothing";
  EXPECT_EQ(log.count("Web Job 热重载配置"), 0u);

  log_web_job_config_reload(4, session, seen);
  EXPECT_EQ(seen, 4u);
  EXPECT_EQ(session.config.model, "after");
  EXPECT_EQ(session.config.project_root, "/job");
  EXPECT_EQ(log.count("Web Job 热重载配置 generation=4: ✅ 已热加载配置（模型=after）"), 1u);
}

}  // namespace
}  // namespace zelt::remote
