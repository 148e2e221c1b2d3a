// Reading the tool calls and results of a session's history, the injected tool result, and the
// cancel watcher on a fake clock.
#include "ai/eval_replay/replay_observations.hpp"

#include <gtest/gtest.h>

#include "base/testing/file_text.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::eval_replay {
namespace {

chat::ChatMessage observed_call(std::vector<std::pair<std::string, std::string>> calls) {
  chat::ChatMessage m = chat::text_message("assistant", "");
  m.tool_calls.emplace();
  for (auto& [id, name] : calls) m.tool_calls->push_back({id, "function", {name, "{\"n\":\"" + id + "\"}", {}}});
  return m;
}

chat::ChatMessage observed_result(std::optional<std::string> id, std::string text) {
  chat::ChatMessage m = chat::text_message("tool", std::move(text));
  m.tool_call_id = std::move(id);
  return m;
}

TEST(ReplayObservations, CallsAndResultsAreTakenOnceAndResultsFollowTheirCall) {
  std::vector<chat::ChatMessage> history{observed_call({{"c1", "read_file"}, {"c2", "shell"}}),
                                         observed_result("c1", "first"), observed_result(std::nullopt, "loose"),
                                         observed_result(std::nullopt, "loose"), observed_result("c3", "")};
  SimulatedRun run;
  ReplayObservations seen;
  collect_replay_observations(history, run, seen);
  collect_replay_observations(history, run, seen);  // unchanged history: nothing new
  EXPECT_EQ(run.tool_sequence, (std::vector<std::string>{"read_file", "shell"}));
  ASSERT_EQ(run.tool_args.size(), 2u);
  EXPECT_EQ(run.tool_args[1].arguments, R"({"n":"c2"})");
  EXPECT_EQ(seen.results, (std::vector<std::string>{"first", "loose"}));
  EXPECT_EQ(seen.answered_call_ids, (std::set<std::string>{"c1", "c3"}));

  // A later text for a known call replaces its result in place; a new call is added after.
  history[1] = observed_result("c1", "first, revised");
  history.push_back(observed_call({{"c2", "shell"}, {"c4", "write_file"}}));
  history.push_back(observed_result("c4", "written"));
  collect_replay_observations(history, run, seen);
  EXPECT_EQ(run.tool_sequence, (std::vector<std::string>{"read_file", "shell", "write_file"}));
  EXPECT_EQ(seen.results, (std::vector<std::string>{"first, revised", "loose", "written"}));
  EXPECT_EQ(seen.calls.back(), (std::pair<std::string, std::string>{"c4", "write_file"}));
}

TEST(ReplayObservations, AnInjectedResultAnswersTheOldestOpenCall) {
  std::vector<chat::ChatMessage> history{observed_call({{"c1", "read_file"}, {"c2", "shell"}}),
                                         observed_result("c1", "ok"), observed_call({{"c3", "shell"}})};
  const auto first = injected_tool_result(history, "注入", 4);
  EXPECT_EQ(first.role, "tool");
  EXPECT_EQ(first.tool_call_id, "c2");
  EXPECT_EQ(first.name, "evaluated");
  EXPECT_EQ(*first.content_text(), "注入");
  EXPECT_FALSE(first.tool_calls || first.reasoning_content);
  history.push_back(first);
  EXPECT_EQ(injected_tool_result(history, "x", 4).tool_call_id, "c3");
  history.push_back(observed_result("c3", "done"));
  EXPECT_EQ(injected_tool_result(history, "x", 4).tool_call_id, "call_injected_4");
  EXPECT_EQ(injected_tool_result({}, "x", 0).tool_call_id, "call_injected_0");
}

TEST(ReplayObservations, TheCancelWatcherStopsAtTheMarkerOrAfterFiveSeconds) {
  zelt::testing::ScopedTempDir root;
  const auto marker = root.path() / "cancel-marker.txt";
  auto now = std::chrono::steady_clock::time_point{};
  std::size_t sleeps = 0;
  CancelWatchClock clock;
  clock.now = [&] { return now; };
  clock.sleep = [&](std::chrono::milliseconds d) {
    now += d;
    ++sleeps;
  };
  {
    zelt::testing::ScopedEnv debug("EVAL_DEBUG", "1");
    const auto cancel = base::make_cancel_flag();
    ::testing::internal::CaptureStderr();
    watch_cancel_marker(marker, cancel, clock);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "--- [cancel] marker timeout: " + marker.string() + "\n");
    EXPECT_TRUE(cancel->load());
    EXPECT_EQ(sleeps, 250u);  // 5 s in steps of 20 ms

    zelt::testing::write_file(marker, "");
    const auto seen = base::make_cancel_flag();
    sleeps = 0;
    ::testing::internal::CaptureStderr();
    watch_cancel_marker(marker, seen, clock);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "--- [cancel] marker seen: " + marker.string() + "\n");
    EXPECT_TRUE(seen->load());
    EXPECT_EQ(sleeps, 0u);
  }
  zelt::testing::ScopedEnv quiet("EVAL_DEBUG", std::nullopt);
  const auto cancel = base::make_cancel_flag();
  ::testing::internal::CaptureStderr();
  watch_cancel_marker(marker, cancel, clock);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(cancel->load());
}

}  // namespace
}  // namespace zelt::eval_replay
