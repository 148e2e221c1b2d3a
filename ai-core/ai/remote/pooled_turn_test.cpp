// Pooled remote turns with real sessions against a scripted model on loopback: the reply, the
// watchdog prompt once per id, the stall on an injected clock, the gateway's errors and busy
// notice, the busy queue's notices, and the respawn of inbox entries a turn left.
#include "ai/remote/pooled_turn.hpp"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "ai/config/log_lines_testing.hpp"
#include "ai/permission_policy/decided_call.hpp"
#include "ai/provider/provider_client_testing.hpp"
#include "ai/remote/busy_queue.hpp"
#include "ai/remote/confirm.hpp"
#include "ai/remote/inbound.hpp"
#include "ai/remote/inbox_follow_up.hpp"
#include "ai/remote/confirm_flow.hpp"
#include "ai/remote/pool.hpp"
#include "ai/session/live_state.hpp"
#include "ai/session/remote_lookups.hpp"
#include "ai/session/remote_phase.hpp"
#include "ai/session/tool_call_services.hpp"
#include "ai/session/inbox_shadow.hpp"
#include "ai/inbox/test_support.hpp"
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

TEST_F(PooledTurn, APlaceholderAnswerGivesWayToTheEarlierAnswerElseToTheNoTextReply) {
  config.prompt_language = config::PromptLanguage::Zh;
  server.push(scripted::text_reply("✓ 完成"));
  auto alone = run_pooled_remote_turn(runtime, pooled("slack:T2"), "slack:T2", "hi");
  EXPECT_EQ(alone.reply, "操作已完成（模型未生成文字总结）");

  server.push(scripted::text_reply("the real answer"));
  auto answered = run_pooled_remote_turn(runtime, std::move(alone.session), "slack:T2", "and now?");
  EXPECT_EQ(answered.reply, "the real answer");
  server.push(scripted::text_reply("（无回复）"));
  const auto after = run_pooled_remote_turn(runtime, std::move(answered.session), "slack:T2", "anything else?");
  EXPECT_EQ(after.reply, "the real answer");
}

TEST_F(PooledTurn, TheVaultNoticesOfTheTurnAreToldOnceInItsReply) {
  (void)secret_guard::take_secret_notices();
  server.push(scripted::text_reply("stored it"));
  server.push(scripted::text_reply("nothing new"));
  secret_guard::push_detection_notice("sg_a1", "api_key");
  secret_guard::push_detection_notice("sg_b2", "password");
  auto first = run_pooled_remote_turn(runtime, pooled("slack:V1"), "slack:V1", "my key");
  EXPECT_EQ(first.reply,
            "stored it\n\n🔐 检测到疑似密钥并已暂存保险箱：sg_a1（api_key）, sg_b2（password）\n"
            "（在桌面端或 Web 管理页的保险箱中可查看/删除）");
  const auto second = run_pooled_remote_turn(runtime, std::move(first.session), "slack:V1", "again");
  EXPECT_EQ(second.reply, "nothing new");
  EXPECT_EQ(with_vault_notice("kept", {}), "kept");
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
  // Besides the turn-end checkpoint notice, the chat got the question (a chat without progress
  // reporting too) and then the confirmation's answer, once.
  std::vector<std::string> answers;
  for (const auto& text : sent_texts())
    if (!text.starts_with("slack:T5: 🗂")) answers.push_back(text);
  ASSERT_EQ(answers.size(), 2u) << ::testing::PrintToString(answers);
  EXPECT_TRUE(answers[0].starts_with("slack:T5: ⏳")) << answers[0];
  EXPECT_NE(answers[0].find("write_file"), std::string::npos) << answers[0];
  EXPECT_TRUE(answers[1].starts_with("slack:T5: ")) << answers[1];
  EXPECT_EQ(answers[1].find("all done"), std::string::npos);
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

// The busy queue and the respawn on the real durable inbox of a data folder of the test's own.
class PooledTurnInbox : public PooledTurn {
 protected:
  inbox::InboxEntries entries_of(std::string_view key) {
    inbox::InboxEntries entries;
    inbox::with_inbox_store(key, [&](inbox::InboxStore& store) { entries = store.entries; },
                            inbox::StoreCompaction::Skip);
    return entries;
  }
  std::vector<inbox::InboxEntry> ordered_entries(std::string_view key) {
    std::vector<inbox::InboxEntry> out;
    for (const auto& [id, entry] : entries_of(key)) out.push_back(entry);
    std::stable_sort(out.begin(), out.end(), inbox::inbox_entry_order);
    return out;
  }

  zelt::testing::ScopedTempDir data_;
  zelt::testing::ScopedEnv data_env_{"ZELT_DATA_DIR", data_.path().string()};
  inbox::testing::TestClock clock_;
  std::optional<inbox::testing::OwnedInbox> owned_{std::in_place, clock_.clock()};
};

TEST_F(PooledTurnInbox, BusyQueueNotices) {
  const std::string sixty(60, 'x');
  const struct {
    std::string text;
    std::optional<std::string> key;
    std::string notice;
  } cases[] = {
      {"   ", std::nullopt, ""},
      {"  /undo-corr ", std::nullopt, std::string(kNothingToUndo)},
      {"later please", "update:1", "📋「later please」已在任务队列中，当前任务/工具轮次后继续"},
      // The platform delivered the same message again: still the queued notice, no second entry.
      {"later please", " update:1 ", "📋「later please」已在任务队列中，当前任务/工具轮次后继续"},
      {sixty, "  ", "📋「" + std::string(48, 'x') + "…」已在任务队列中，当前任务/工具轮次后继续"},
      {"/abort", std::nullopt, "⚡「/abort」已插队打断，当前步骤结束后立即注入"},
      {"/inject more context", std::nullopt, "📋「/inject more context」已在任务队列中，当前任务/工具轮次后继续"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    clock_.advance(1000);
    const std::optional<std::string_view> key = c.key ? std::optional<std::string_view>(*c.key) : std::nullopt;
    EXPECT_EQ(enqueue_busy_message(*runtime, "telegram:9", c.text, key), c.notice);
  }
  const auto entries = ordered_entries("telegram:9");
  ASSERT_EQ(entries.size(), 4u);
  struct Filed {
    std::string text;
    inbox::InboxKind kind;
    inbox::InboxPhase phase;
    inbox::InboxPriority priority;
    std::optional<std::string> key;
  };
  // Claim order: the urgent stop first, then by age.
  const Filed filed[] = {
      {"/abort", inbox::InboxKind::Steer, inbox::InboxPhase::NextStep, inbox::InboxPriority::High, std::nullopt},
      {"later please", inbox::InboxKind::Followup, inbox::InboxPhase::NextTurn, inbox::InboxPriority::Normal,
       "telegram:9:update:1"},
      {sixty, inbox::InboxKind::Followup, inbox::InboxPhase::NextTurn, inbox::InboxPriority::Normal, std::nullopt},
      {"/inject more context", inbox::InboxKind::Inject, inbox::InboxPhase::NextStep, inbox::InboxPriority::Normal,
       std::nullopt},
  };
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(filed[i].text);
    EXPECT_EQ(entries[i].text, filed[i].text);
    EXPECT_EQ(entries[i].source, "telegram:9");
    EXPECT_EQ(entries[i].kind, filed[i].kind);
    EXPECT_EQ(entries[i].phase, filed[i].phase);
    EXPECT_EQ(entries[i].priority, filed[i].priority);
    EXPECT_EQ(entries[i].idempotency_key, filed[i].key);
  }
  owned_.reset();
  EXPECT_EQ(enqueue_busy_message(*runtime, "telegram:9", "later please", "update:2"), kBusyQueueUnavailable);
}

TEST_F(PooledTurnInbox, AQuickFixRewritesTheQueuedMessageAndTheUndoCommandRestoresIt) {
  EXPECT_EQ(enqueue_busy_message(*runtime, "telegram:5", "明天3点提醒我开会", "u1"),
            "📋「明天3点提醒我开会」已在任务队列中，当前任务/工具轮次后继续");
  clock_.advance(2000);
  EXPECT_EQ(enqueue_busy_message(*runtime, "telegram:5", "不是3点，是4点", "u2"),
            "✏️ 已按更正修改排队中的消息（3点 → 4点）；发送 /undo-correction 可撤销");
  auto entries = ordered_entries("telegram:5");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_NE(entries[0].text.find("4点"), std::string::npos) << entries[0].text;
  // Another chat has nothing to undo; this one gets its message back, then has nothing left.
  EXPECT_EQ(handle_undo_correction("telegram:6", "/undo-correction"), std::string(kNothingToUndo));
  EXPECT_EQ(handle_undo_correction("telegram:5", " /undo-correction\n"),
            "↩️ 已撤销最近一次更正，排队消息恢复为「明天3点提醒我开会」");
  EXPECT_EQ(ordered_entries("telegram:5").at(0).text, "明天3点提醒我开会");
  EXPECT_EQ(handle_undo_correction("telegram:5", "/undo-corr"), std::string(kNothingToUndo));
  EXPECT_EQ(handle_undo_correction("telegram:5", "/undo-corrections"), std::nullopt);
}

TEST_F(PooledTurnInbox, ContextQueuedDuringATurnReachesTheModelsNextRequest) {
  session::install_round_tool_batch();
  auto gate = std::make_shared<scripted::Gate>();
  auto held = scripted::tool_reply("call_r", "read_file", R"({"path":"a.txt"})");
  held.before_head.push_back(scripted::WaitFor{gate});
  server.push(held);
  server.push(scripted::text_reply("noted"));
  std::string reply;
  std::thread turn([&] { reply = run_pooled_remote_turn(runtime, pooled("slack:T8"), "slack:T8", "go").reply; });
  wait_for_turn("slack:T8", 1);
  EXPECT_EQ(enqueue_busy_message(*runtime, "slack:T8", "/inject the colour is teal", "m1"),
            "📋「/inject the colour is teal」已在任务队列中，当前任务/工具轮次后继续");
  gate->open();
  turn.join();
  EXPECT_EQ(reply, "noted");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].body.find("the colour is teal"), std::string::npos);
  EXPECT_NE(requests[1].body.find("the colour is teal"), std::string::npos) << requests[1].body;
  // The turn took the entry: nothing is left for the next turn.
  const auto entries = ordered_entries("slack:T8");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_NE(entries[0].status, inbox::InboxStatus::Pending);
}

TEST_F(PooledTurnInbox, EntriesLeftAfterATurnAreAnsweredTogetherWhereTheChatCanBeReached) {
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
  for (const char* source : {"telegram:77", "whatsapp:77"}) {
    clock_.advance(1000);
    ASSERT_TRUE(session::shadow_enqueue(source, source, inbox::InboxKind::Followup, inbox::InboxPhase::NextTurn,
                                        inbox::InboxPriority::Normal, "first"));
    clock_.advance(1000);
    // Steering the turn ended before taking is answered too.
    ASSERT_TRUE(session::shadow_enqueue(source, source, inbox::InboxKind::Steer, inbox::InboxPhase::NextStep,
                                        inbox::InboxPriority::Normal, "second"));
  }
  server.push(scripted::text_reply("both answered"));
  respawn_unconsumed_inbox(config, "whatsapp:77");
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
  // The telegram entries were claimed and consumed by the respawn; the entries of a chat no text can be sent to stay pending.
  for (const auto& entry : ordered_entries("telegram:77")) {
    SCOPED_TRACE(entry.text);
    EXPECT_EQ(entry.status, inbox::InboxStatus::Consumed);
  }
  for (const auto& entry : ordered_entries("whatsapp:77")) EXPECT_EQ(entry.status, inbox::InboxStatus::Pending);
  EXPECT_EQ(ordered_entries("whatsapp:77").size(), 2u);
}

}  // namespace
}  // namespace zelt::remote
