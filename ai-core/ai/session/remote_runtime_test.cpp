#include "ai/session/remote_runtime.hpp"

#include <thread>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "ai/config/log_lines_testing.hpp"
#include "ai/session/live_state.hpp"
#include "ai/session/remote_lookups.hpp"

namespace zelt::session {
namespace {

config::AiConfig config_with_model(std::string model) {
  config::AiConfig config;
  config.model = std::move(model);
  return config;
}

TEST(RemoteRuntime, GenerationsAreNumberedInOrder) {
  auto first = new_runtime_state();
  auto second = new_runtime_state();
  EXPECT_GE(first->generation, 1u);
  EXPECT_EQ(second->generation, first->generation + 1);
  EXPECT_EQ(first->next_turn_id.load(), 1u);
  EXPECT_EQ(first->reload_epoch.load(), 0u);
  EXPECT_EQ(runtime_api_token(*first), "");
  EXPECT_FALSE(remote_config_snapshot(*first));
}

TEST(RemoteRuntime, TheLastPublishedSnapshotWinsAndEarlierReadersKeepTheirs) {
  auto runtime = new_runtime_state();
  publish_config_snapshot(*runtime, config_with_model("one"));
  auto held = config_snapshot_ref(*runtime);
  std::jthread publisher([&] { publish_config_snapshot(*runtime, config_with_model("two")); });
  publisher.join();
  EXPECT_EQ(held->model, "one");
  EXPECT_EQ(remote_config_snapshot(*runtime)->model, "two");
}

TEST(RemoteRuntime, TheTokenIsReplacedWhole) {
  auto runtime = new_runtime_state();
  set_runtime_state_text(*runtime, "secret-token");
  EXPECT_EQ(runtime_api_token(*runtime), "secret-token");
  set_runtime_state_text(*runtime, "");
  EXPECT_EQ(runtime_api_token(*runtime), "");
}

TEST(RemoteRuntime, TheProcessSlotKeepsTheFirstRuntimeAndHandsTheSecondBack) {
  auto process = remote_runtime();
  EXPECT_EQ(remote_runtime_installed(), process);
  EXPECT_EQ(remote_runtime(), process);
  auto offered = new_runtime_state();
  EXPECT_EQ(install_process_runtime(offered), offered);
  EXPECT_EQ(remote_runtime(), process);
}

// A runtime with one registered turn per call of `turn`, each with a command channel of its own.
struct RuntimeTurnFixture {
  std::shared_ptr<RemoteRuntime> runtime = new_runtime_state();
  struct Turn {
    std::shared_ptr<CommandChannel> commands = std::make_shared<CommandChannel>();
    std::shared_ptr<LiveStateCell> status = std::make_shared<LiveStateCell>();
    RemoteTurnRegistration registration;
  };
  Turn turn(std::string_view source) {
    Turn t;
    t.registration = register_remote_turn(runtime, source, CommandSender(t.commands), t.status);
    return t;
  }
  template <typename Command>
  static std::size_t received(const std::shared_ptr<CommandChannel>& channel) {
    std::size_t n = 0;
    while (auto next = channel->try_receive()) n += std::holds_alternative<Command>(*next);
    return n;
  }
};

TEST(RemoteTurnRegistry, ALateReleaseLeavesTheNewerTurnsHandle) {
  RuntimeTurnFixture f;
  auto older = f.turn("telegram:1");
  auto newer = f.turn("telegram:1");
  EXPECT_GT(newer.registration.id(), older.registration.id());
  older.registration.release();
  ASSERT_TRUE(find_remote_turn(*f.runtime, "telegram:1"));
  ASSERT_TRUE(find_remote_turn(*f.runtime, "telegram:1")->send(Cancel{}));
  EXPECT_EQ(RuntimeTurnFixture::received<Cancel>(newer.commands), 1u);
  EXPECT_EQ(RuntimeTurnFixture::received<Cancel>(older.commands), 0u);

  // A moved registration releases once, from its new owner.
  RemoteTurnRegistration moved = std::move(newer.registration);
  EXPECT_FALSE(newer.registration.armed());
  newer.registration.release();
  EXPECT_TRUE(find_remote_turn(*f.runtime, "telegram:1"));
  moved.release();
  EXPECT_FALSE(find_remote_turn(*f.runtime, "telegram:1"));
}

TEST(RemoteTurnRegistry, AwaitingTheUserIsTheSharedStatesPendingEntries) {
  RuntimeTurnFixture f;
  auto turn = f.turn("slack:C1");
  EXPECT_FALSE(remote_turn_awaits_user(*f.runtime, "slack:C1"));
  {
    std::lock_guard lock(turn.status->mu);
    turn.status->state.pending_tool_entries.emplace_back();
  }
  EXPECT_TRUE(remote_turn_awaits_user(*f.runtime, "slack:C1"));
  EXPECT_FALSE(remote_turn_awaits_user(*f.runtime, "slack:C2"));
}

TEST(RemoteTurnRegistry, CancellingASourceReachesItsRegisteredTurn) {
  RuntimeTurnFixture f;
  auto turn = f.turn("wechat:9");
  cancel_remote_turn(*f.runtime, "wechat:9");
  EXPECT_EQ(RuntimeTurnFixture::received<Cancel>(turn.commands), 1u);
}

TEST(RemoteTurnRegistry, BroadcastCountsLiveSessionsAndWebJobs) {
  RuntimeTurnFixture f;
  auto live = f.turn("telegram:1");
  auto ended = f.turn("telegram:2");
  ended.commands->close();  // that driver has ended
  EXPECT_EQ(broadcast_remote_reload(*f.runtime, 2), 3u);
  EXPECT_EQ(f.runtime->reload_epoch.load(), 1u);
  EXPECT_EQ(RuntimeTurnFixture::received<ReloadConfig>(live.commands), 1u);
  EXPECT_EQ(broadcast_remote_reload(*f.runtime, 0), 1u);
  EXPECT_EQ(f.runtime->reload_epoch.load(), 2u);
}

TEST(RemoteRuntime, RecentSendersKeepTheNewest32) {
  auto runtime = new_runtime_state();
  std::vector<ReplyChannel> channels;
  for (int i = 0; i < 40; ++i) {
    channels.push_back(std::make_shared<base::Channel<std::string>>());
    EXPECT_EQ(record_recent_sender(*runtime, channels.back()), static_cast<std::uint64_t>(i));
  }
  const auto& kept = runtime->recent_senders.value;
  ASSERT_EQ(kept.size(), kRecentSenderLimit);
  EXPECT_EQ(kept.front().sequence, 8u);
  EXPECT_EQ(kept.back().sequence, 39u);
  EXPECT_EQ(kept.back().sender, channels.back());
  EXPECT_EQ(channels.front().use_count(), 1) << "a dropped record lets its sender go";
}

TEST(RemoteRateLimit, AFixedWindowOfSixtyPerSource) {
  auto runtime = new_runtime_state();
  const std::int64_t t0 = 1'700'000'000;
  for (int i = 0; i < 60; ++i) ASSERT_TRUE(check_remote_rate_limit(*runtime, "a", t0 + i % 60)) << i;
  EXPECT_EQ(check_remote_rate_limit(*runtime, "a", t0 + 59).error().message, "请求过于频繁，请稍后再试");
  EXPECT_TRUE(check_remote_rate_limit(*runtime, "b", t0 + 59));
  // A clock that went back is the same window.
  EXPECT_FALSE(check_remote_rate_limit(*runtime, "a", t0 - 30));
  // 60 s after the window start a new one opens with this request counted.
  EXPECT_TRUE(check_remote_rate_limit(*runtime, "a", t0 + 60));
  EXPECT_EQ(runtime->rate_windows.value.at("a").count, 1u);
  EXPECT_EQ(runtime->rate_windows.value.at("a").window_start, t0 + 60);
  for (int i = 0; i < 59; ++i) ASSERT_TRUE(check_remote_rate_limit(*runtime, "a", t0 + 61));
  EXPECT_FALSE(check_remote_rate_limit(*runtime, "a", t0 + 61));

  config::AiConfig english;
  english.prompt_language = config::PromptLanguage::En;
  publish_config_snapshot(*runtime, english);
  EXPECT_EQ(check_remote_rate_limit(*runtime, "a", t0 + 62).error().message,
            "Too many requests; please try again later");
}

TEST(RemoteRateLimit, ANewSourceBeyond4096DropsOldWindowsFirstThenTheOldest) {
  const std::int64_t now = 1'700'000'000;
  const struct {
    const char* name;
    std::int64_t old_start;  // the window start of the first 100 sources; the rest start at `now`
    std::size_t size_after;
  } cases[] = {
      {"windows older than 119 s go", now - 120, kRateSourceLimit - 100 + 1},
      {"119 s is not old enough: only the oldest goes", now - 119, kRateSourceLimit},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto runtime = new_runtime_state();
    for (std::size_t i = 0; i < kRateSourceLimit; ++i)
      runtime->rate_windows.value.emplace(fmt::format("src-{:05}", i), RateWindow{1, i < 100 ? c.old_start : now});
    // A known source never cleans up.
    ASSERT_TRUE(check_remote_rate_limit(*runtime, "src-04095", now));
    EXPECT_EQ(runtime->rate_windows.value.size(), kRateSourceLimit);
    ASSERT_TRUE(check_remote_rate_limit(*runtime, "newcomer", now));
    EXPECT_EQ(runtime->rate_windows.value.size(), c.size_after);
    EXPECT_TRUE(runtime->rate_windows.value.contains("newcomer"));
  }
}

class RemotePhases : public ::testing::Test {
 protected:
  RemotePhaseTable table;
  config::testing::LogLines log;
};

TEST_F(RemotePhases, TransitionsLogAndTheIllegalOnesAreForcedAndReturned) {
  using P = RemotePhase;
  ASSERT_TRUE(set_remote_phase(table, "tg:1", std::nullopt, P::BusyTurn));
  EXPECT_EQ(log.count("[INFO ] [remote.phase] Idle → BusyTurn (tg:1)"), 1u);
  EXPECT_EQ(remote_phase_of(table, "tg:1"), P::BusyTurn);
  ASSERT_TRUE(set_remote_phase(table, "tg:1", std::nullopt, P::BusyTurn));
  EXPECT_EQ(log.count("BusyTurn → BusyTurn"), 0u) << "the same phase logs nothing";
  ASSERT_TRUE(set_remote_phase(table, "tg:1", P::AwaitingConfirm, P::Idle));
  EXPECT_EQ(log.count("[WARN ] [remote.phase] phase expected AwaitingConfirm but was BusyTurn → Idle (tg:1)"), 1u);
  EXPECT_EQ(log.count("[INFO ] [remote.phase] BusyTurn → Idle (tg:1)"), 1u);
  EXPECT_TRUE(table.phases.value.empty()) << "Idle is never stored";

  const struct {
    P from, to;
    const char* error;
  } illegal[] = {
      {P::Idle, P::DrainingQueue, "illegal transition Idle → DrainingQueue (tg:2); forcing"},
      {P::AwaitingConfirm, P::DrainingQueue, "illegal transition AwaitingConfirm → DrainingQueue (tg:2); forcing"},
      {P::DrainingQueue, P::AwaitingConfirm, "illegal transition DrainingQueue → AwaitingConfirm (tg:2); forcing"},
  };
  for (const auto& c : illegal) {
    SCOPED_TRACE(c.error);
    table.phases.value.clear();
    if (c.from != P::Idle) table.phases.value.emplace("tg:2", c.from);
    const auto forced = set_remote_phase(table, "tg:2", std::nullopt, c.to);
    ASSERT_FALSE(forced);
    EXPECT_EQ(forced.error().message, c.error);
    EXPECT_EQ(log.count(std::string("[WARN ] [remote.phase] ") + c.error), 1u);
    EXPECT_EQ(remote_phase_of(table, "tg:2"), c.to);
  }
  EXPECT_EQ(set_remote_phase(table, " \t", std::nullopt, P::BusyTurn).error().message, "empty source");
  EXPECT_EQ(remote_phase_of(table, " \t"), P::Idle);
}

TEST_F(RemotePhases, EarlyRepliesBlankDeliveriesAndClosedChannels) {
  EXPECT_FALSE(deliver_reply(table, "tg:1", "  \n"));
  EXPECT_TRUE(table.early_replies.value.empty());
  EXPECT_TRUE(deliver_reply(table, "tg:1", " 1 "));
  EXPECT_TRUE(deliver_reply(table, "tg:1", "2"));
  auto channel = open_channel(table, "tg:1");
  EXPECT_EQ(channel->try_receive().value(), "2") << "the newer early reply, at once";
  EXPECT_FALSE(channel->try_receive());
  EXPECT_TRUE(deliver_reply(table, "tg:1", " 5 "));
  EXPECT_EQ(channel->try_receive().value(), "5");

  // A second channel closes the first.
  auto second = open_channel(table, "tg:1");
  EXPECT_EQ(channel->try_receive().error(), base::ReceiveError::Closed);
  // A waiting side that let go: the answer is dropped, not buffered.
  second.reset();
  EXPECT_FALSE(deliver_reply(table, "tg:1", "3"));
  EXPECT_TRUE(table.early_replies.value.empty());

  auto waiting = open_channel(table, "tg:1");
  set_pending_latch(table, "tg:1", PendingLatch{.reply = nullptr, .text = "q"});
  set_remote_phase(table, "tg:1", std::nullopt, RemotePhase::AwaitingConfirm).value();
  mark_final_reply_waiter(table, "tg:1");
  std::jthread waiter([&] { EXPECT_EQ(waiting->receive().error(), base::ReceiveError::Closed); });
  clear_channel(table, "tg:1", "pooled_turn_end");
  waiter.join();
  EXPECT_EQ(log.count("[INFO ] [remote.phase] clear_channel (pooled_turn_end) → Idle (tg:1)"), 1u);
  EXPECT_FALSE(has_channel(table, "tg:1"));
  EXPECT_FALSE(has_pending_latch(table, "tg:1"));
  EXPECT_EQ(remote_phase_of(table, "tg:1"), RemotePhase::Idle);
  EXPECT_TRUE(take_final_reply_waiter(table, "tg:1")) << "clear_channel leaves the final-reply waiters";
  EXPECT_FALSE(take_final_reply_waiter(table, "tg:1"));
}

TEST_F(RemotePhases, TakingALatchWithAChannelStillOpenWarns) {
  set_pending_latch(table, "tg:3", PendingLatch{.reply = nullptr, .text = "q", .sequence = 4});
  auto channel = open_channel(table, "tg:3");
  const auto latch = take_pending(table, "tg:3");
  ASSERT_TRUE(latch);
  EXPECT_EQ(latch->sequence, 4u);
  EXPECT_EQ(log.count("[WARN ] [remote.phase] take_pending 后仍有通道或 early 缓冲 (tg:3)；应走 clear_channel"), 1u);
  EXPECT_FALSE(take_pending(table, "tg:3"));
}

TEST_F(RemotePhases, SyncAwaitingPhase) {
  const struct {
    const char* name;
    std::optional<RemotePhase> before;
    bool legacy, answer;
    RemotePhase after;
    const char* mismatch;
  } cases[] = {
      {"agree idle", std::nullopt, false, false, RemotePhase::Idle, nullptr},
      {"agree awaiting", RemotePhase::AwaitingConfirm, true, true, RemotePhase::AwaitingConfirm, nullptr},
      {"marks say waiting on a busy turn", RemotePhase::BusyTurn, true, true, RemotePhase::AwaitingConfirm,
       "awaiting mismatch: phase=BusyTurn legacy=true (s)"},
      {"phase says waiting", RemotePhase::AwaitingConfirm, false, true, RemotePhase::AwaitingConfirm,
       "awaiting mismatch: phase=AwaitingConfirm legacy=false (s)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    config::testing::LogLines lines;
    table.phases.value.clear();
    if (c.before) table.phases.value.emplace("s", *c.before);
    EXPECT_EQ(sync_awaiting_phase(table, "s", c.legacy), c.answer);
    EXPECT_EQ(remote_phase_of(table, "s"), c.after);
    EXPECT_EQ(lines.count("awaiting mismatch"), c.mismatch ? 1u : 0u);
    if (c.mismatch) {
      EXPECT_EQ(lines.count(c.mismatch), 1u);
    }
    if (c.before == RemotePhase::BusyTurn) {
      EXPECT_EQ(lines.count("phase expected Idle but was BusyTurn → AwaitingConfirm (s)"), 1u);
    }
  }
}

TEST(RemoteChannelActive, OnlyBusyAndAwaitingSourcesCount) {
  auto runtime = new_runtime_state();
  EXPECT_FALSE(remote_channel_active(*runtime));
  runtime->phases.phases.value.emplace("a", RemotePhase::DrainingQueue);
  EXPECT_FALSE(remote_channel_active(*runtime));
  runtime->phases.phases.value.emplace("b", RemotePhase::AwaitingConfirm);
  EXPECT_TRUE(remote_channel_active(*runtime));
}

}  // namespace
}  // namespace zelt::session
