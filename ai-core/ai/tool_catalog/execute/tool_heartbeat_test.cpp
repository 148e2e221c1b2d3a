#include "ai/tool_catalog/execute/tool_heartbeat.hpp"

#include <gtest/gtest.h>

namespace zelt::tools {
namespace {

using namespace std::chrono_literals;

// A beat on a fake clock: each sleep moves the clock by the interval plus `overhead` (a real
// sleep always lasts a little longer than asked).
struct FakeBeat {
  std::chrono::steady_clock::time_point clock{};
  std::vector<std::string> lines;
  std::vector<std::string> warnings;
  std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
  int sleeps = 0;

  ToolHeartbeat make(std::chrono::steady_clock::duration interval, std::chrono::steady_clock::duration limit,
                     std::chrono::steady_clock::duration overhead, int done_after_sleeps = -1) {
    ToolHeartbeat beat;
    beat.label = "read_file、run_shell_command(start)";
    beat.interval = interval;
    beat.limit = limit;
    beat.done = done;
    beat.progress = std::make_shared<const ToolProgress>([this](std::string_view line) { lines.emplace_back(line); });
    beat.now = [this] { return clock; };
    beat.sleep = [this, overhead, done_after_sleeps](std::chrono::steady_clock::duration d) {
      clock += d + overhead;
      if (++sleeps == done_after_sleeps) done->store(true);
    };
    beat.warn = [this](std::string_view w) { warnings.emplace_back(w); };
    return beat;
  }
};

TEST(ToolHeartbeat, FourteenNoticesThenTheWarning) {
  FakeBeat fake;
  tool_heartbeat_thread(fake.make(kToolHeartbeatInterval, kToolHeartbeatLimit, 1ms));
  ASSERT_EQ(fake.lines.size(), 14u);
  EXPECT_EQ(fake.lines[0], "⏳ read_file、run_shell_command(start) 仍在执行（已 20 秒）…");
  EXPECT_EQ(fake.lines[1], "⏳ read_file、run_shell_command(start) 仍在执行（已 40 秒）…");
  EXPECT_EQ(fake.lines[2], "⏳ read_file、run_shell_command(start) 仍在执行（已 1 分 0 秒）…");
  EXPECT_EQ(fake.lines[13], "⏳ read_file、run_shell_command(start) 仍在执行（已 4 分 40 秒）…");
  EXPECT_EQ(fake.sleeps, 15);
  EXPECT_EQ(fake.warnings, (std::vector<std::string>{"工具 `read_file、run_shell_command(start)` 已执行超过 300s —— "
                                                     "停止报心跳，交给回合看门狗判定"}));
}

TEST(ToolHeartbeat, TheDoneFlagEndsItSilentlyAfterTheNextSleep) {
  FakeBeat fake;
  tool_heartbeat_thread(fake.make(20s, 300s, 0ms, 3));
  EXPECT_EQ(fake.lines.size(), 2u);
  EXPECT_TRUE(fake.warnings.empty());
}

TEST(ToolHeartbeat, ShownTimeIsTicksTimesTheIntervalAtLeastOneSecond) {
  FakeBeat fake;
  // Interval 0 on a clock that moves one second a sleep: one second per tick.
  tool_heartbeat_thread(fake.make(0s, 3s, 1s));
  EXPECT_EQ(fake.lines, (std::vector<std::string>{"⏳ read_file、run_shell_command(start) 仍在执行（已 1 秒）…",
                                                  "⏳ read_file、run_shell_command(start) 仍在执行（已 2 秒）…",
                                                  "⏳ read_file、run_shell_command(start) 仍在执行（已 3 秒）…"}));
  ASSERT_EQ(fake.warnings.size(), 1u);
  EXPECT_NE(fake.warnings[0].find("已执行超过 3s"), std::string::npos);
}

TEST(ToolHeartbeat, ElapsedTexts) {
  const std::vector<std::pair<std::uint64_t, std::string>> cases{
      {1, "1 秒"}, {59, "59 秒"}, {60, "1 分 0 秒"}, {280, "4 分 40 秒"}, {3601, "60 分 1 秒"}};
  for (const auto& [seconds, text] : cases) EXPECT_EQ(heartbeat_elapsed_text(seconds), text) << seconds;
}

TEST(ToolHeartbeat, WithoutAProgressCallbackNothingStarts) {
  const auto flag = start_tool_heartbeat(nullptr, "x");
  ASSERT_TRUE(flag);
  EXPECT_FALSE(flag->load());
  const auto empty = start_tool_heartbeat(std::make_shared<const ToolProgress>(), "x");
  EXPECT_FALSE(empty->load());
  // With a callback the thread runs on its own; the flag ends it at its first wake-up.
  const auto running = start_tool_heartbeat(std::make_shared<const ToolProgress>([](std::string_view) {}), "x");
  EXPECT_FALSE(running->load());
  running->store(true);
}

}  // namespace
}  // namespace zelt::tools
