#include "ai/session/reflexion_record.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"

namespace zelt::session {
namespace {

using namespace std::chrono_literals;

TEST(ReflexionRecord, TwelveFailuresLeaveTheLastTen) {
  FailureReflectionState record;
  for (int i = 1; i <= 12; ++i) record_tool_failure(record, FailureClass::Timeout, "f" + std::to_string(i));
  const auto texts = failure_texts(record);
  ASSERT_EQ(texts.size(), 10u);
  EXPECT_EQ(texts.front(), "f3");
  EXPECT_EQ(texts.back(), "f12");
  EXPECT_EQ(record.failures, 12u);
}

TEST(ReflexionRecord, TheSameClassInARowCountsUpAndPermissionFailuresAreNotCounted) {
  const struct {
    const char* name;
    std::vector<FailureClass> classes;
    std::vector<std::uint64_t> counts;  // of the non-permission failures
    std::uint64_t failures;
  } cases[] = {
      {"timeout timeout network",
       {FailureClass::Timeout, FailureClass::Timeout, FailureClass::Network},
       {1, 2, 1},
       3},
      {"a permission failure between two timeouts",
       {FailureClass::Timeout, FailureClass::Permission, FailureClass::Timeout},
       {1, 2},
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FailureReflectionState record;
    std::vector<std::uint64_t> counts;
    for (auto cls : c.classes) {
      const auto n = record_tool_failure(record, cls, "x");
      if (cls != FailureClass::Permission) counts.push_back(n);
    }
    EXPECT_EQ(counts, c.counts);
    EXPECT_EQ(record.failures, c.failures);
    EXPECT_EQ(record.history.size(), c.classes.size());
    EXPECT_EQ(record.last_class, c.classes.back());
  }
}

TEST(ReflexionRecord, AResetClearsTheCountAndOnlyOnRequestTheStreak) {
  FailureReflectionState record;
  record_tool_failure(record, FailureClass::Network, "a");
  record_tool_failure(record, FailureClass::Network, "b");
  record.backoff = 400ms;
  reset_tool_failures(record, false);
  EXPECT_EQ(record.failures, 0u);
  EXPECT_EQ(record.backoff, 0ms);
  EXPECT_FALSE(record.last_class);
  EXPECT_EQ(record_tool_failure(record, FailureClass::Network, "c"), 3u);
  reset_tool_failures(record, true);
  EXPECT_EQ(record_tool_failure(record, FailureClass::Network, "d"), 1u);
  EXPECT_EQ(failure_class_of_code(4), FailureClass::Unknown);
  EXPECT_EQ(failure_class_of_code(9), FailureClass::Unknown);
  EXPECT_EQ(failure_text_note("read_file"), "工具 `read_file` 返回了失败文本");
}

// A clock that moves only when the wait sleeps; `on_sleep` may act at a moment of its time.
struct FakeWait {
  std::chrono::steady_clock::time_point now{};
  std::chrono::steady_clock::time_point start{};
  std::vector<std::chrono::steady_clock::duration> sleeps;
  std::function<void(std::chrono::steady_clock::duration elapsed)> on_sleep;
  WaitClock clock() {
    return {.now = [this] { return now; },
            .sleep_for =
                [this](std::chrono::steady_clock::duration d) {
                  sleeps.push_back(d);
                  now += d;
                  if (on_sleep) on_sleep(now - start);
                }};
  }
};

TEST(BackoffWait, TwoAndAHalfSecondsCountDownAndEndTrue) {
  FakeWait fake;
  std::vector<std::string> statuses;
  EXPECT_TRUE(backoff_wait(2500ms, nullptr, [&](std::string s) { statuses.push_back(std::move(s)); }, 2, fake.clock()));
  EXPECT_EQ(fake.now - fake.start, 2500ms);
  statuses.erase(std::unique(statuses.begin(), statuses.end()), statuses.end());
  EXPECT_THAT(statuses, ::testing::ElementsAre("⏸ 工具失败退避中… 2s（第 2 次重试）", "⏸ 工具失败退避中… 1s（第 2 次重试）"));
  for (auto d : fake.sleeps) EXPECT_LE(d, std::chrono::steady_clock::duration(100ms));
}

TEST(BackoffWait, ACancelAfterOneSecondEndsFalseWithinAStep) {
  FakeWait fake;
  auto cancel = base::make_cancel_flag();
  std::optional<std::chrono::steady_clock::duration> set_at;
  fake.on_sleep = [&](std::chrono::steady_clock::duration elapsed) {
    if (!set_at && elapsed >= 1s) {
      cancel->store(true);
      set_at = elapsed;
    }
  };
  EXPECT_FALSE(backoff_wait(2500ms, cancel, {}, 1, fake.clock()));
  ASSERT_TRUE(set_at);
  EXPECT_LE(fake.now - fake.start - *set_at, std::chrono::steady_clock::duration(100ms));
}

TEST(BackoffWait, ZeroReturnsAtOnceWithoutAStatus) {
  FakeWait fake;
  int statuses = 0;
  EXPECT_TRUE(backoff_wait(0ms, nullptr, [&](std::string) { ++statuses; }, 1, fake.clock()));
  EXPECT_EQ(statuses, 0);
  EXPECT_TRUE(fake.sleeps.empty());
}

TEST(BackoffWait, TheRealClockEndsOnACancelWithin100Milliseconds) {
  auto cancel = base::make_cancel_flag();
  cancel->store(true);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(backoff_wait(10s, cancel, {}, 1));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms);
}

}  // namespace
}  // namespace zelt::session

namespace zelt::session {
namespace {

// The tool batch counts failures through the session's services; the built-in ones keep them in
// the session's reflexion record.
TEST(ReflexionRecord, TheBuiltInServicesKeepTheSessionsRecord) {
  Session session;
  auto& services = services_of(session);
  services.record_tool_failure(session, 1, "timed out");
  services.record_tool_failure(session, 1, "timed out again");
  services.record_tool_failure(session, 0, "denied");
  EXPECT_EQ(services.tool_failure_counts(session).failures, 2u);
  EXPECT_EQ(services.tool_failure_counts(session).streak, 2u);
  EXPECT_EQ(failure_texts(session.context_state.reflexion).back(), "denied");
  services.reset_failure_count(session);
  EXPECT_EQ(services.tool_failure_counts(session).failures, 0u);
  EXPECT_EQ(services.tool_failure_counts(session).streak, 2u);
  services.reset_tool_failures(session, true);
  EXPECT_EQ(services.tool_failure_counts(session).streak, 0u);
}

}  // namespace
}  // namespace zelt::session
