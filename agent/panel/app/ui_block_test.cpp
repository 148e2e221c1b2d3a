#include "agent/panel/app/ui_block.hpp"

#include <gtest/gtest.h>

#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::panel {
namespace {

using namespace std::chrono_literals;

// A watch of the test's own, on a clock the test moves, its reports collected.
struct Reporting {
  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point{} + 1h;
  base::UiBlockWatch watch{[this] { return now; }};
  std::vector<std::string> reports;
  Reporting() {
    watch.set_sink([this](std::string_view text) { reports.emplace_back(text); });
  }
  void after_frame(std::chrono::nanoseconds elapsed, std::chrono::milliseconds threshold) {
    report_slow_frame(watch, elapsed, threshold);
  }
};

TEST(UiBlock, SlowFramesAreReportedOncePerTenSecondsAndCountWhatWasSwallowed) {
  Reporting r;
  r.after_frame(199ms, 200ms);
  EXPECT_TRUE(r.reports.empty());
  r.after_frame(250ms, 200ms);
  r.now += 3s;
  r.after_frame(312500us, 200ms);
  r.now += 7s;  // 10 s after the first report
  r.after_frame(1200ms, 200ms);
  EXPECT_EQ(r.reports, (std::vector<std::string>{
                           "整帧耗时 250ms（阈值 200ms）；期间另有 0 次阻塞报告被限流吞掉",
                           "整帧耗时 1.2s（阈值 200ms）；期间另有 1 次阻塞报告被限流吞掉（标签：frame）",
                       }));
}

TEST(UiBlock, TheSwallowedListHoldsAtMost256AndNamesEachLabelOnce) {
  Reporting r;
  EXPECT_TRUE(r.watch.gate("frame"));
  EXPECT_TRUE(r.watch.gate("vault"));
  for (int i = 0; i < 300; ++i) EXPECT_FALSE(r.watch.gate(i % 2 == 0 ? "vault" : "frame"));
  r.now += 10s;
  r.after_frame(1s, 200ms);
  ASSERT_EQ(r.reports.size(), 1u);
  EXPECT_EQ(r.reports[0], "整帧耗时 1s（阈值 200ms）；期间另有 256 次阻塞报告被限流吞掉（标签：vault、frame）");
  // The list was taken whole.
  r.now += 10s;
  r.after_frame(1s, 200ms);
  EXPECT_EQ(r.reports.back(), "整帧耗时 1s（阈值 200ms）；期间另有 0 次阻塞报告被限流吞掉");
}

TEST(UiBlock, TheHookIsSetOnce) {
  Reporting r;
  r.watch.set_sink([](std::string_view) { FAIL() << "a second hook was installed"; });
  r.watch.emit("text");
  EXPECT_EQ(r.reports, std::vector<std::string>{"text"});
}

TEST(UiBlock, TheThresholdComesFromTheEnvironment) {
  const struct {
    const char* value;
    std::chrono::milliseconds threshold;
  } cases[] = {{nullptr, 200ms}, {"50", 50ms},  {"0", 200ms},   {"-5", 200ms},  {"+", 200ms},
               {"abc", 200ms},   {"+75", 75ms}, {" 75 ", 75ms}, {"7 5", 200ms}, {"", 200ms},
               {"99999999999999999999", 200ms}, {"\xff", 200ms}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "unset");
    testing::ScopedEnv env("PELORA_UI_BLOCK_MS", c.value ? std::optional<std::string>(c.value) : std::nullopt);
    EXPECT_EQ(base::process_ui_block_watch().threshold(), c.threshold);
  }
}

TEST(UiBlock, DurationsTakeTheLargestUnitAndTheDigitsTheyNeed) {
  const struct {
    std::chrono::nanoseconds duration;
    const char* text;
  } cases[] = {{312500us, "312.5ms"}, {1200ms, "1.2s"},   {200ms, "200ms"}, {2s, "2s"},
               {1500ns, "1.5µs"},     {999ns, "999ns"},   {0ns, "0ns"},     {1000000001ns, "1.000000001s"}};
  for (const auto& c : cases) EXPECT_EQ(base::ui_block_duration_text(c.duration), c.text);
}

}  // namespace
}  // namespace zelt::panel
