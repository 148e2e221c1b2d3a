// Pooled remote turns with real sessions against a scripted model on loopback: the reply, the
// watchdog prompt once per id, the stall on an injected clock, the gateway's errors and busy
// notice, the busy queue's notices, and the respawn of inbox entries a turn left.
#include "ai/remote/pooled_turn.hpp"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "ai/config/log_lines_testing.hpp"
#include "ai/permission_policy/decided_call.hpp"
#include "ai/provider/provider_client_testing.hpp"
#include "ai/remote/busy_queue.hpp"
#include "ai/remote/inbound.hpp"
#include "ai/remote/inbox_follow_up.hpp"
#include "ai/remote/confirm_flow.hpp"
#include "ai/remote/pool.hpp"
#include "ai/session/live_state.hpp"
#include "ai/session/remote_lookups.hpp"
#include "ai/session/remote_phase.hpp"
#include "ai/inbox/test_support.hpp"
#include "ai/session/inbox_shadow.hpp"
#include "ai/tool_catalog/execute/tool_body_registry.hpp"
#include "base/channel.hpp"
#include "base/http/testing/openai_stream_replies.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::remote {
namespace {

using namespace std::chrono_literals;
namespace scripted = http::testing;

class PooledTurn : public ::testing::Test {
 protected:
  PooledTurn() {
    config.remote.remote_mirror_desktop_session = false;
    runtime->chat_sender.value = [this](std::string_view target, std::string_view text) {
      std::lock_guard lock(sent_mu);
      sent.push_back(std::string(target) + ": " + std::string(text));
    };
  }

  session::Session pooled(std::string_view source) {
    auto session = take_pool_session(runtime, source, config);
    EXPECT_TRUE(session);
    return session ? std::move(*session) : session::Session{};
  }
  std::vector<std::string> sent_texts() {
    std::lock_guard lock(sent_mu);
    return sent;
  }
  // Waits until the source's turn is registered and the model was asked.
  void wait_for_turn(std::string_view source, std::size_t requests) {
    ASSERT_TRUE(server.wait_for_requests(requests, 10s));
    for (int i = 0; i < 1000 && !session::find_remote_turn(*runtime, source); ++i) std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(session::find_remote_turn(*runtime, source));
  }
  std::shared_ptr<session::LiveStateCell> turn_status(std::string_view source) {
    std::lock_guard lock(runtime->turns.mu);
    return runtime->turns.value.at(std::string(source)).status;
  }

  // The durable inbox, when a test owns it, lives in a data folder of its own.
  zelt::testing::ScopedTempDir data_dir;
  zelt::testing::ScopedEnv data_env{"ZELT_DATA_DIR", data_dir.path().string()};
  scripted::ScriptedHttpServer server;
  std::shared_ptr<session::RemoteRuntime> runtime = session::new_runtime_state();
  config::AiConfig config = provider::client_testing::loopback_config(server);
  std::mutex sent_mu;
  std::vector<std::string> sent;  // guarded by sent_mu
};

TEST_F(PooledTurn, TheModelsAnswerIsTheReplyAndTheSourceIsIdleAfterwards) {
  server.push(scripted::text_reply("hello from the model"));
  auto result = run_pooled_remote_turn(runtime, pooled("slack:T1"), "slack:T1", "hi");
  EXPECT_EQ(result.reply, "hello from the model");
  EXPECT_FALSE(result.session.remote_source_present);
  EXPECT_TRUE(result.session.remote_source.empty());
  EXPECT_FALSE(runtime->busy_turns.value.contains("slack:T1"));
  EXPECT_FALSE(session::find_remote_turn(*runtime, "slack:T1"));
  EXPECT_EQ(session::remote_phase_of(runtime->phases, "slack:T1"), session::RemotePhase::Idle);
  EXPECT_TRUE(sent_texts().empty());
}

TEST_F(PooledTurn, AConfirmationTextGoesToTheChatOnceAndIsNotTheReply) {
  zelt::testing::ScopedTempDir workspace;
  config.project_root = workspace.path().string();
  config.permissions.file.write = true;
  config.permissions.project.write = true;
  // The confirmation policy of the program; the file tool's body is not linked into this binary,
  // so a small real one writes the file.
  permission_policy::install_decided_tool_calls();
  install_session_confirm_replies();
  tools::register_tool_body("write_file", tools::ToolRoad::Both, [&workspace](const tools::ToolBodyCall& call) {
    std::ofstream(workspace.path() / "note.txt") << call.arguments.value("content", "");
    return tools::ToolBodyOutcome::output("written");
  });
  server.push(scripted::tool_reply("call_w", "write_file", R"({"path":"note.txt","content":"hello"})"));
  server.push(scripted::text_reply("all done"));
  std::string reply;
  std::thread turn([&] { reply = run_pooled_remote_turn(runtime, pooled("slack:T5"), "slack:T5", "write it").reply; });
  ASSERT_TRUE(server.wait_for_requests(1, 10s));
  for (int i = 0; i < 2000 && session::remote_phase_of(runtime->phases, "slack:T5") !=
                                  session::RemotePhase::AwaitingConfirm; ++i)
    std::this_thread::sleep_for(5ms);
  if (session::remote_phase_of(runtime->phases, "slack:T5") != session::RemotePhase::AwaitingConfirm) {
    turn.join();
    FAIL() << "the write was not held for confirmation; reply: " << reply;
  }
  auto sender = session::find_remote_turn(*runtime, "slack:T5");
  ASSERT_TRUE(sender);
  ASSERT_TRUE(sender->send(session::RemoteConfirm{"1"}));
  turn.join();
  EXPECT_EQ(reply, "all done");
  // Besides the turn-end checkpoint notice, the chat got the confirmation's answer once.
  std::vector<std::string> answers;
  for (const auto& text : sent_texts())
    if (!text.starts_with("slack:T5: 🗂")) answers.push_back(text);
  ASSERT_EQ(answers.size(), 1u) << ::testing::PrintToString(answers);
  EXPECT_TRUE(answers[0].starts_with("slack:T5: ")) << answers[0];
  EXPECT_EQ(answers[0].find("all done"), std::string::npos);
  EXPECT_EQ(server.requests().size(), 2u);
  EXPECT_TRUE(std::filesystem::exists(workspace.path() / "note.txt"));
  tools::unregister_tool_body("write_file");
}

TEST_F(PooledTurn, ACancelledTurnEndsWithItsErrorAndLeavesTheSourceIdle) {
  // The model never answers; a cancel ends the turn before any assistant message exists.
  auto gate = std::make_shared<scripted::Gate>();
  auto held = scripted::text_reply("never shown");
  held.before_head.push_back(scripted::WaitFor{gate});
  server.push(held);
  std::string reply;
  std::thread turn([&] { reply = run_pooled_remote_turn(runtime, pooled("slack:T6"), "slack:T6", "go").reply; });
  wait_for_turn("slack:T6", 1);
  session::cancel_remote_turn(*runtime, "slack:T6");
  turn.join();
  gate->open();
  EXPECT_EQ(reply, "⚠ 已取消");
  EXPECT_FALSE(runtime->busy_turns.value.contains("slack:T6"));
  EXPECT_EQ(session::remote_phase_of(runtime->phases, "slack:T6"), session::RemotePhase::Idle);
}

TEST_F(PooledTurn, AFailedModelCallEndsWithTheWarningReply) {
  server.push(scripted::ScriptedResponse::json(400, R"({"error":{"message":"bad request here"}})"));
  auto result = run_pooled_remote_turn(runtime, pooled("slack:T2"), "slack:T2", "hi");
  EXPECT_TRUE(result.reply.starts_with("⚠ ")) << result.reply;
}

TEST_F(PooledTurn, OneWatchdogPromptPerPromptId) {
  config.prompt_language = config::PromptLanguage::En;
  auto gate = std::make_shared<scripted::Gate>();
  auto held = scripted::text_reply("done at last");
  held.before_head.push_back(scripted::WaitFor{gate});
  server.push(held);
  std::string reply;
  std::thread turn([&] { reply = run_pooled_remote_turn(runtime, pooled("slack:T3"), "slack:T3", "go").reply; });
  wait_for_turn("slack:T3", 1);
  const auto status = turn_status("slack:T3");
  const auto show = [&](std::uint64_t id) {
    std::lock_guard lock(status->mu);
    status->state.pending_confirm =
        session::PendingConfirm{.request_id = id, .prompt = "write_file", .elapsed_secs = 31,
                                .kind = session::WatchdogKind::AbandonableWrite};
  };
  const auto prompts = [&] { return sent_texts().size(); };
  show(5);
  for (int i = 0; i < 1000 && prompts() < 1; ++i) std::this_thread::sleep_for(5ms);
  std::this_thread::sleep_for(300ms);  // several poll cycles with the same prompt
  EXPECT_EQ(prompts(), 1u);
  show(6);
  for (int i = 0; i < 1000 && prompts() < 2; ++i) std::this_thread::sleep_for(5ms);
  gate->open();
  turn.join();
  const auto texts = sent_texts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], "slack:T3: " + watchdog_prompt_text(session::PendingConfirm{.request_id = 5,
                                                                                    .prompt = "write_file",
                                                                                    .elapsed_secs = 31,
                                                                                    .kind = session::WatchdogKind::AbandonableWrite},
                                                            true));
  EXPECT_EQ(reply, "done at last");
}

TEST(PooledTurnReply, TheLastAssistantMessageUnlessTheTurnsOwnTextStands) {
  const struct {
    const char* name;
    const char* reply;
    bool confirm_sent;
    std::optional<std::string> last_assistant;
    const char* chosen;
  } cases[] = {
      {"no assistant message, nothing else", "", false, std::nullopt, ""},
      {"the assistant's answer", "", false, "done", "done"},
      {"an error stands", "⚠ boom", false, "older answer", "⚠ boom"},
      {"a confirmation text is not repeated", "✅ 已允许", true, std::nullopt, ""},
      {"after a confirmation the assistant's answer", "✅ 已允许", true, "all done", "all done"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(choose_pooled_reply(c.reply, c.confirm_sent, c.last_assistant), c.chosen);
  }
}

TEST(PooledTurnStall, MoreThan180SecondsWithoutAnEvent) {
  const std::chrono::steady_clock::time_point t0{std::chrono::hours(5)};
  EXPECT_FALSE(pooled_turn_stalled(t0, t0 + 180s));
  EXPECT_TRUE(pooled_turn_stalled(t0, t0 + 180s + 1ms));
}

TEST_F(PooledTurn, ASilentDriverIsGivenUpAfter180SecondsOnTheInjectedClock) {
  auto gate = std::make_shared<scripted::Gate>();
  auto held = scripted::text_reply("too late");
  held.before_head.push_back(scripted::WaitFor{gate});
  server.push(held);
  const std::chrono::steady_clock::time_point t0{std::chrono::hours(7)};
  std::atomic<std::int64_t> offset_ms{0};
  const TurnClock clock = [&] { return t0 + std::chrono::milliseconds(offset_ms.load()); };
  config::testing::LogLines log;
  std::string reply;
  std::atomic<bool> ended{false};
  std::thread turn([&] {
    reply = run_pooled_remote_turn(runtime, pooled("slack:T4"), "slack:T4", "go", clock).reply;
    ended = true;
  });
  wait_for_turn("slack:T4", 1);
  offset_ms = 180'000;
  std::this_thread::sleep_for(300ms);  // several poll cycles at exactly 180 s
  EXPECT_FALSE(ended.load());
  offset_ms = 180'500;
  for (int i = 0; i < 2000 && !ended; ++i) std::this_thread::sleep_for(5ms);
  gate->open();
  turn.join();
  EXPECT_EQ(reply, "⚠ 回合已中断（180s 内无任何进展，疑似挂死）；请重试。");
  EXPECT_EQ(log.count("回合无进展超时（180s 内无任何事件；回合已跑 180.5s）: slack:T4"), 1u);
}

TEST_F(PooledTurn, TheGatewaysErrorsAndItsBusyNotice) {
  config::AiConfig off = config;
  off.enabled = false;
  config::AiConfig incomplete = config;
  incomplete.api_profiles.clear();
  const struct {
    const char* name;
    const config::AiConfig* config;
    const char* model;
    const char* text;
    const char* error;
  } cases[] = {
      {"disabled", &off, "assistant", "hi", "AI is not enabled"},
      {"incomplete", &incomplete, "assistant", "hi", "AI configuration is incomplete"},
      {"unknown model", &config, "nobody-model", "hi", "Unknown model: nobody-model"},
      {"empty", &config, "assistant", "  \n", "Message cannot be empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto reply = run_gateway_agent_turn(runtime, *c.config, c.model, "k1", c.text);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), c.error);
  }
  // While another turn holds the session, the message goes to the busy queue (none installed).
  auto held = pooled("openai:assistant:k2");
  const auto busy = run_gateway_agent_turn(runtime, config, "assistant", "k2", "more please");
  ASSERT_TRUE(busy);
  EXPECT_EQ(*busy, kBusyQueueUnavailable);
  EXPECT_EQ(server.requests().size(), 0u);
}

// The pending entries of the inbox `key`, in claim order.
std::vector<inbox::InboxEntry> pooled_turn_pending(std::string_view key) {
  std::vector<inbox::InboxEntry> pending;
  EXPECT_TRUE(inbox::with_inbox_store(key, [&](inbox::InboxStore& store) {
    for (const auto& id : session::list_pending_inbox_ids(store, key, std::nullopt, 100))
      pending.push_back(store.entries.at(id));
  }));
  return pending;
}

TEST_F(PooledTurn, BusyQueueNotices) {
  // Without the durable inbox nothing can be queued.
  EXPECT_EQ(enqueue_busy_message(*runtime, "telegram:9", "later please", "update:1"), kBusyQueueUnavailable);
  inbox::testing::OwnedInbox owned;
  const std::string sixty(60, 'x');
  const struct {
    std::string text;
    std::string notice;
  } cases[] = {
      {"   ", ""},
      {"later please", "📋「later please」已在任务队列中，当前任务/工具轮次后继续"},
      {sixty, "📋「" + std::string(48, 'x') + "…」已在任务队列中，当前任务/工具轮次后继续"},
      {"/abort", "⚡「/abort」已插队打断，当前步骤结束后立即注入"},
      {"/inject more context", "📋「/inject more context」已在任务队列中，当前任务/工具轮次后继续"},
      {"  /undo-corr ", "没有可撤销的更正（可能已被执行或已撤销）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(enqueue_busy_message(*runtime, "telegram:9", c.text, std::nullopt), c.notice);
  }
  const auto pending = pooled_turn_pending("telegram:9");
  ASSERT_EQ(pending.size(), 4u);
  std::map<std::string, inbox::InboxEntry> by_text;
  for (const auto& entry : pending) by_text[entry.text] = entry;
  EXPECT_EQ(by_text.at("/abort").kind, inbox::InboxKind::Steer);
  EXPECT_EQ(by_text.at("/abort").priority, inbox::InboxPriority::High);
  EXPECT_EQ(by_text.at("/abort").phase, inbox::InboxPhase::NextStep);
  EXPECT_EQ(by_text.at("/inject more context").kind, inbox::InboxKind::Inject);
  EXPECT_EQ(by_text.at("later please").kind, inbox::InboxKind::Followup);
  EXPECT_EQ(by_text.at("later please").phase, inbox::InboxPhase::NextTurn);
  // A second delivery of one platform message is queued once.
  EXPECT_EQ(enqueue_busy_message(*runtime, "telegram:9", "once only", "update:7"),
            "📋「once only」已在任务队列中，当前任务/工具轮次后继续");
  EXPECT_EQ(enqueue_busy_message(*runtime, "telegram:9", "once only", "update:7"),
            "📋「once only」已在任务队列中，当前任务/工具轮次后继续");
  EXPECT_EQ(pooled_turn_pending("telegram:9").size(), 5u);
}

TEST_F(PooledTurn, EntriesLeftAfterATelegramTurnAreAnsweredTogether) {
  inbox::testing::OwnedInbox owned;
  // The respawn answers as the program does: an inbound message on the process's runtime.
  install_inbox_follow_up_services(inbound_follow_up_services());
  const auto process = session::remote_runtime();
  base::Channel<std::string> answered;
  {
    std::lock_guard lock(process->chat_sender.mu);
    process->chat_sender.value = [&answered](std::string_view target, std::string_view text) {
      (void)answered.send(std::string(target) + "|" + std::string(text));
    };
  }
  config.remote.telegram_dm_pairing = false;
  for (const char* source : {"telegram:77", "slack:C77"}) {
    for (const char* text : {"first", "second"})
      EXPECT_EQ(session::enqueue_inbound_message(source, text, inbox::InboxKind::Followup, inbox::InboxPhase::NextTurn,
                                                 inbox::InboxPriority::Normal)
                    .status,
                session::EnqueueOutcome::Status::Queued);
  }
  server.push(scripted::text_reply("both answered"));
  respawn_unconsumed_inbox(config, "slack:C77");
  respawn_unconsumed_inbox(config, "telegram:77");
  const auto got = answered.receive_for(20s);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, "telegram:77|both answered");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_NE(server.requests()[0].body.find(R"(first\nsecond)"), std::string::npos);
  {
    std::lock_guard lock(process->chat_sender.mu);
    process->chat_sender.value = nullptr;
  }
  install_inbox_follow_up_services({});
  // The telegram entries were taken; the slack ones stay.
  EXPECT_TRUE(pooled_turn_pending("telegram:77").empty());
  EXPECT_EQ(pooled_turn_pending("slack:C77").size(), 2u);
}

}  // namespace
}  // namespace zelt::remote
