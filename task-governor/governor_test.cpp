#include "task-governor/governor.hpp"

#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/testing/scoped_temp_dir.hpp"
#include "task-governor/quota_broker.hpp"

namespace zelt::governor {
namespace {
using namespace std::chrono_literals;

// A governor with a clock the test moves and no broker behind its slots.
class GovernorTest : public ::testing::Test {
 protected:
  std::chrono::steady_clock::time_point now_{};
  Governor governor_{[this] { return now_; }, [](std::uint32_t, std::uint32_t) { return std::optional<ClaimGuard>(); }};
  zelt::testing::ScopedEnv local_only_{"ZELT_GOVERNOR_CROSS_PROCESS", "0"};

  void turn_lasting(std::chrono::milliseconds duration) {
    auto guard = governor_.begin_interactive_turn();
    now_ += duration;
    governor_.finish_interactive_turn(std::move(guard));
  }
  std::uint64_t metric(const char* key) const { return governor_.metrics().at(key).get<std::uint64_t>(); }
};

TEST(GovernorParallelism, EffectiveParallelismOfRemoteAndLocalEndpoints) {
  const struct {
    const char* name;
    bool local;
    ParallelismSettings settings;
    unsigned processors;
    Parallelism expected;
  } cases[] = {
      {"remote keeps its request and reserve", false, {3, 0, 1}, 2, {3, 1}},
      {"a request of 0 counts as 1", false, {0, 0, 0}, 8, {1, 0}},
      {"local, 2 processors, automatic", true, {3, 0, 0}, 2, {1, 0}},
      {"local, 8 processors, automatic", true, {3, 0, 0}, 8, {2, 0}},
      {"local, a failed processor query", true, {3, 0, 0}, 0, {2, 0}},
      {"local cap 5 above a request of 3", true, {3, 5, 2}, 8, {3, 2}},
      {"local cap 1", true, {4, 1, 0}, 16, {1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(effective_parallelism_for(c.local, c.settings, c.processors), c.expected);
  }
}

TEST_F(GovernorTest, AllowedParallelismKeepsOneSlotWhateverIsReserved) {
  EXPECT_EQ(governor_.allowed_background_parallelism(0, 0), 1u);
  EXPECT_EQ(governor_.allowed_background_parallelism(3, 4), 3u);  // no interactive turn: all of it
  auto turn = governor_.begin_interactive_turn();
  const struct {
    std::uint32_t requested, reserved, allowed;
  } cases[] = {{3, 4, 1}, {3, 3, 1}, {4, 1, 3}, {0, 0, 1}, {5, 0, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.requested << " requested, " << c.reserved << " reserved");
    EXPECT_EQ(governor_.allowed_background_parallelism(c.requested, c.reserved), c.allowed);
  }
}

TEST_F(GovernorTest, AThreadWithoutABackgroundMarkGetsNoSlotAndNeverWaits) {
  EXPECT_FALSE(in_background_task());
  {
    BackgroundMarkScope background(true);
    auto held = governor_.acquire_background_provider_slot({1, 0});
    ASSERT_TRUE(held);
    // Every slot is taken, yet the unmarked call below returns at once.
    leave_background_task();
    EXPECT_FALSE(governor_.acquire_background_provider_slot({1, 0}));
    enter_background_task();
  }
  EXPECT_EQ(governor_.provider_slots_in_flight(), 0u);
}

TEST_F(GovernorTest, MarksNestAndAreHandedOnOnlyOnRequest) {
  enter_background_task();
  enter_background_task();
  leave_background_task();
  EXPECT_TRUE(in_background_task());
  bool seen_plain = true, seen_inherited = false;
  std::thread([&] { seen_plain = in_background_task(); }).join();
  std::thread([&, flag = in_background_task()] {
    BackgroundMarkScope mark(flag);
    seen_inherited = in_background_task();
  }).join();
  EXPECT_FALSE(seen_plain);
  EXPECT_TRUE(seen_inherited);
  leave_background_task();
  leave_background_task();  // never below none
  EXPECT_FALSE(in_background_task());
  EXPECT_FALSE(inherit_background_task(false));
  EXPECT_FALSE(in_background_task());
  EXPECT_TRUE(inherit_background_task(true));
  EXPECT_TRUE(in_background_task());
  leave_background_task();
}

TEST_F(GovernorTest, ABlockedBackgroundThreadIsWokenByOneRelease) {
  BackgroundMarkScope background(true);
  auto first = governor_.acquire_background_provider_slot({1, 0});
  ASSERT_TRUE(first);
  bool got = false;
  std::thread waiter([&] {
    BackgroundMarkScope marked(true);
    got = governor_.acquire_background_provider_slot({1, 0}).has_value();
  });
  while (governor_.provider_slot_waiters() == 0) std::this_thread::yield();
  EXPECT_EQ(governor_.provider_slots_in_flight(), 1u);
  first->release();
  waiter.join();
  EXPECT_TRUE(got);
  EXPECT_EQ(governor_.provider_slots_in_flight(), 0u);
}

TEST_F(GovernorTest, WhileATurnRunsFourReservedOfThreeLeaveOneSlot) {
  BackgroundMarkScope background(true);
  auto turn = governor_.begin_interactive_turn();
  auto held = governor_.acquire_background_provider_slot({3, 4});
  ASSERT_TRUE(held);
  std::optional<ProviderSlotGuard> second;
  std::thread waiter([&] {
    BackgroundMarkScope marked(true);
    second = governor_.acquire_background_provider_slot({3, 4});
  });
  while (governor_.provider_slot_waiters() == 0) std::this_thread::yield();
  EXPECT_EQ(governor_.provider_slots_in_flight(), 1u);
  held.reset();
  waiter.join();
  EXPECT_TRUE(second);
}

TEST(GovernorBroker, ABackgroundSlotHoldsAClaimThatGoesWithIt) {
  zelt::testing::ScopedEnv shared("ZELT_GOVERNOR_CROSS_PROCESS", std::nullopt);
  Governor governor;  // the broker's provider claim behind its slots
  const auto claims = [] { return cross_process_snapshot().at("claims").size(); };
  const std::size_t before = claims();
  BackgroundMarkScope background(true);
  auto slot = governor.acquire_background_provider_slot({2, 0});
  ASSERT_TRUE(slot);
  EXPECT_TRUE(slot->has_claim());
  EXPECT_EQ(claims(), before + 1);
  slot->release();
  EXPECT_EQ(governor.provider_slots_in_flight(), 0u);
  EXPECT_EQ(claims(), before);
}

TEST_F(GovernorTest, ATurnIsCountedOutOnceWhetherFinishedOrDropped) {
  auto outer = governor_.begin_interactive_turn();
  EXPECT_TRUE(outer.first());
  {
    auto inner = governor_.begin_interactive_turn();
    EXPECT_FALSE(inner.first());
    EXPECT_EQ(governor_.active_interactive_turns(), 2u);
    EXPECT_FALSE(governor_.finish_interactive_turn(std::move(inner)));  // not the last one
    EXPECT_EQ(governor_.active_interactive_turns(), 1u);
  }
  EXPECT_EQ(governor_.active_interactive_turns(), 1u);  // the moved-from guard counts nothing out
  { auto dropped = governor_.begin_interactive_turn(); }
  EXPECT_EQ(governor_.active_interactive_turns(), 1u);
  EXPECT_TRUE(governor_.finish_interactive_turn(std::move(outer)));  // the last running turn
  EXPECT_EQ(governor_.active_interactive_turns(), 0u);
  EXPECT_EQ(metric("interactive_latency_samples"), 3u);
}

TEST_F(GovernorTest, PercentilesOfTheLatencyRing) {
  EXPECT_EQ(governor_.metrics(), nlohmann::json::parse(R"({
      "queue_wait_ms_avg":0,"queue_wait_ms_max":0,"queue_wait_samples":0,
      "run_duration_ms_avg":0,"run_duration_ms_max":0,"run_duration_samples":0,"provider_429":0,
      "interactive_latency_ms_p50":0,"interactive_latency_ms_p95":0,"interactive_latency_samples":0})"));
  const struct {
    std::vector<int> durations;
    std::uint64_t p50, p95;
  } cases[] = {
      {{70}, 70, 70},
      {{30, 20}, 20, 20},
      {{10, 100, 90, 20, 80, 30, 70, 40, 60, 50}, 50, 90},  // the 5th and the 9th smallest
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.durations.size());
    Governor fresh([this] { return now_; });
    for (int ms : c.durations) {
      auto guard = fresh.begin_interactive_turn();
      now_ += std::chrono::milliseconds(ms);
      fresh.finish_interactive_turn(std::move(guard));
    }
    const auto m = fresh.metrics();
    EXPECT_EQ(m.at("interactive_latency_ms_p50"), c.p50);
    EXPECT_EQ(m.at("interactive_latency_ms_p95"), c.p95);
    EXPECT_EQ(m.at("interactive_latency_samples"), c.durations.size());
  }
}

TEST_F(GovernorTest, TheFiveHundredThirteenthTurnPushesOutTheFirst) {
  for (int ms = 1; ms <= 512; ++ms) turn_lasting(std::chrono::milliseconds(ms));
  EXPECT_EQ(metric("interactive_latency_samples"), 512u);
  EXPECT_EQ(metric("interactive_latency_ms_p50"), 256u);  // index 255 of 1..512
  turn_lasting(513ms);
  EXPECT_EQ(metric("interactive_latency_samples"), 512u);
  EXPECT_EQ(metric("interactive_latency_ms_p50"), 257u);  // index 255 of 2..513
}

TEST_F(GovernorTest, MetricRecordersKeepSumMaximumAndCount) {
  for (std::uint64_t ms : {300u, 1200u, 600u}) governor_.record_queue_wait(ms);
  governor_.record_run_duration(5000);
  governor_.count_provider_429();
  governor_.count_provider_429();
  EXPECT_EQ(metric("queue_wait_ms_avg"), 700u);
  EXPECT_EQ(metric("queue_wait_ms_max"), 1200u);
  EXPECT_EQ(metric("queue_wait_samples"), 3u);
  EXPECT_EQ(metric("run_duration_ms_avg"), 5000u);
  EXPECT_EQ(metric("provider_429"), 2u);
  const auto snapshot = governor_.snapshot();
  EXPECT_EQ(snapshot.at("interactive_turns"), 0);
  EXPECT_EQ(snapshot.at("cross_process").at("enabled"), false);
}

}  // namespace
}  // namespace zelt::governor
