#include "base/ui_block_watch.hpp"

#include <gtest/gtest.h>

#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::base {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// A watch on a clock the test moves, whose reports land in `reports`.
class UiBlockWatchTest : public ::testing::Test {
 protected:
  UiBlockWatchTest() : watch_([this] { return now_; }) {
    watch_.set_sink([this](std::string_view text) { reports_.emplace_back(text); });
  }
  // A step that takes `took` on the watch's clock and answers 7.
  int slow_step(std::string_view label, std::chrono::nanoseconds took) {
    return watch_.watch(label, [&] {
      now_ += took;
      return 7;
    });
  }
  void wait(std::chrono::nanoseconds d) { now_ += d; }

  MonotonicTime now_{seconds(1000)};
  UiBlockWatch watch_;
  std::vector<std::string> reports_;
  zelt::testing::ScopedEnv threshold_{std::string(kUiBlockThresholdVariable), std::nullopt};
};

TEST(UiBlockThreshold, ReadsMillisecondsAndFallsBackTo200) {
  const struct {
    std::optional<std::string_view> text;
    long long ms;
  } cases[] = {
      {std::nullopt, 200}, {"0", 200},     {"abc", 200},  {"-5", 200},  {"+", 200},      {"   ", 200},
      {"", 200},           {"5 0", 200},   {"++50", 200}, {"50ms", 200}, {" 50 ", 50},   {"+50", 50},
      {"\t1\n", 1},        {"18446744073709551616", 200},  // one past the largest 64-bit value
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text ? std::string("\"") + std::string(*c.text) + "\"" : std::string("unset"));
    EXPECT_EQ(ui_block_threshold_from(c.text), milliseconds(c.ms));
  }
  // The largest 64-bit value is read, and held at what a measured time can reach.
  EXPECT_GT(ui_block_threshold_from("18446744073709551615"), milliseconds(9'000'000'000'000));
}

TEST(UiBlockThreshold, TheProcessWatchReadsTheVariableAtEachCall) {
  zelt::testing::ScopedEnv unset(std::string(kUiBlockThresholdVariable), std::nullopt);
  EXPECT_EQ(ui_block_threshold(), milliseconds(200));
  zelt::testing::ScopedEnv set(std::string(kUiBlockThresholdVariable), " +75 ");
  EXPECT_EQ(ui_block_threshold(), milliseconds(75));
}

TEST(UiBlockDurationText, LargestUnitWithoutTrailingZeros) {
  using std::chrono::nanoseconds;
  const struct {
    nanoseconds d;
    const char* text;
  } cases[] = {
      {milliseconds(200), "200ms"},         {milliseconds(1500), "1.5s"},
      {std::chrono::microseconds(350250), "350.25ms"}, {seconds(10), "10s"},
      {nanoseconds(1'000'000'001), "1.000000001s"},    {nanoseconds(1500), "1.5µs"},
      {nanoseconds(999), "999ns"},                      {nanoseconds(0), "0ns"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ui_block_duration_text(c.d), c.text);
  }
  EXPECT_EQ(ui_block_warning_text("AI：加载", milliseconds(350), milliseconds(200)),
            "AI：加载 在 UI 线程上耗时 350ms（阈值 200ms）—— 渲染循环里不该做阻塞调用");
}

TEST_F(UiBlockWatchTest, OnlyTheRegisteredThreadIsTimed) {
  EXPECT_FALSE(watch_.is_ui_thread()) << "nothing is registered yet";
  EXPECT_EQ(slow_step("加载", seconds(5)), 7);
  EXPECT_TRUE(reports_.empty());

  watch_.mark_ui_thread();
  EXPECT_TRUE(watch_.is_ui_thread());
  std::thread([this] {
    EXPECT_FALSE(watch_.is_ui_thread());
    watch_.mark_ui_thread();  // the first registration stands
    EXPECT_EQ(slow_step("别的线程", seconds(5)), 7);
  }).join();
  EXPECT_TRUE(watch_.is_ui_thread());
  EXPECT_TRUE(reports_.empty()) << "another thread is never timed, whatever its step took";
}

TEST_F(UiBlockWatchTest, AStepOfTheThresholdIsReportedAndOneAMillisecondShorterIsNot) {
  watch_.mark_ui_thread();
  EXPECT_EQ(slow_step("短", milliseconds(199)), 7);
  EXPECT_TRUE(reports_.empty());
  EXPECT_EQ(slow_step("整", milliseconds(200)), 7);
  EXPECT_EQ(reports_, (std::vector<std::string>{
                          "整 在 UI 线程上耗时 200ms（阈值 200ms）—— 渲染循环里不该做阻塞调用"}));

  zelt::testing::ScopedEnv fast(std::string(kUiBlockThresholdVariable), "50");
  slow_step("中", milliseconds(49));
  slow_step("快", std::chrono::microseconds(50'250));
  EXPECT_EQ(reports_.back(), "快 在 UI 线程上耗时 50.25ms（阈值 50ms）—— 渲染循环里不该做阻塞调用");
  EXPECT_EQ(reports_.size(), 2u);
}

TEST_F(UiBlockWatchTest, ALabelIsReportedAtMostOnceInTenSeconds) {
  watch_.mark_ui_thread();
  slow_step("AI：项目根切换·落盘旧会话", seconds(1));  // reported at t = 1 s
  wait(seconds(2));
  slow_step("AI：项目根切换·落盘旧会话", seconds(1));  // 3 s after: held back
  slow_step("AI：项目根切换·按新根选会话", seconds(1));  // another label: its own report
  ASSERT_EQ(reports_.size(), 2u);
  EXPECT_TRUE(reports_[1].starts_with("AI：项目根切换·按新根选会话 "));
  EXPECT_EQ(watch_.take_suppressed_labels(), std::vector<std::string>{"AI：项目根切换·落盘旧会话"});
  EXPECT_TRUE(watch_.take_suppressed_labels().empty());

  wait(seconds(8));
  slow_step("AI：项目根切换·落盘旧会话", seconds(1));  // 12 s after the first report
  ASSERT_EQ(reports_.size(), 3u);
  EXPECT_TRUE(reports_[2].starts_with("AI：项目根切换·落盘旧会话 在 UI 线程上耗时 1s"));
}

TEST_F(UiBlockWatchTest, TheGateKeepsItsTimesAndAtMost256SuppressedLabels) {
  EXPECT_TRUE(watch_.gate("a"));
  wait(milliseconds(9999));
  EXPECT_FALSE(watch_.gate("a")) << "9.999 s is not 10 whole seconds";
  wait(milliseconds(1));
  EXPECT_TRUE(watch_.gate("a"));
  EXPECT_TRUE(watch_.gate("A")) << "labels compare byte for byte";
  for (int i = 0; i < 300; ++i) EXPECT_FALSE(watch_.gate("a"));
  EXPECT_EQ(watch_.take_suppressed_labels().size(), kSuppressedUiBlockLimit);
  wait(seconds(9));
  EXPECT_FALSE(watch_.gate("a")) << "a held-back report does not move the label's time";
}

TEST_F(UiBlockWatchTest, ResultsAndFailuresOfTheStepPassThrough) {
  watch_.mark_ui_thread();
  std::string moved = watch_.watch("移动", [] { return std::string("值"); });
  EXPECT_EQ(moved, "值");
  int target = 0;
  int& ref = watch_.watch("引用", [&]() -> int& { return target; });
  EXPECT_EQ(&ref, &target);
  watch_.watch("无结果", [&] { now_ += seconds(1); });
  EXPECT_THROW(watch_.watch("抛出", []() -> int { throw std::runtime_error("step failed"); }), std::runtime_error);

  // A sink that fails is the watch's problem, never the step's.
  UiBlockWatch failing([this] { return now_; });
  failing.set_sink([](std::string_view) { throw std::runtime_error("sink failed"); });
  failing.mark_ui_thread();
  EXPECT_EQ(failing.watch("慢", [&] {
    now_ += seconds(1);
    return 3;
  }),
            3);
}

TEST(UiBlockWatchStandardError, WithoutASinkTheReportGoesToStandardError) {
  MonotonicTime now{seconds(5)};
  UiBlockWatch watch([&] { return now; });
  watch.mark_ui_thread();
  zelt::testing::ScopedEnv unset(std::string(kUiBlockThresholdVariable), std::nullopt);
  ::testing::internal::CaptureStderr();
  watch.watch("写盘", [&] { now += milliseconds(1500); });
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[ui-block] 写盘 在 UI 线程上耗时 1.5s（阈值 200ms）—— 渲染循环里不该做阻塞调用\n");
}

TEST(UiBlockWatchProcess, AProgramThatRegistersNoUiThreadTimesNothing) {
  // This test binary, like the agent, never registers a UI thread.
  zelt::testing::ScopedEnv quick(std::string(kUiBlockThresholdVariable), "1");
  EXPECT_FALSE(is_ui_thread());
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(watch_ui_blocking_call("AI：项目根切换·落盘旧会话",
                                   [] {
                                     std::this_thread::sleep_for(milliseconds(3));
                                     return 5;
                                   }),
            5);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace zelt::base
