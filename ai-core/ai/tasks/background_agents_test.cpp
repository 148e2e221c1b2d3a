#include "ai/tasks/background_agents.hpp"

#include <gtest/gtest.h>

namespace zelt::tasks {
namespace {

using std::chrono::seconds;

BackgroundAgentEntry entry(std::string key) {
  BackgroundAgentEntry e;
  e.key = std::move(key);
  return e;
}

TEST(BackgroundAgents, PhasesAsText) {
  EXPECT_EQ(phase_text(agent_phase::Thinking{}), "thinking");
  EXPECT_EQ(phase_text(agent_phase::Tool{"read_file"}), "tool:read_file");
  EXPECT_EQ(phase_text(agent_phase::Confirm{2}), "confirm:2");
  EXPECT_EQ(phase_text(agent_phase::Done{"ok"}), "done:ok");
  EXPECT_EQ(phase_text(agent_phase::Fail{"boom"}), "fail:boom");
}

TEST(BackgroundAgents, TheEleventhLineDropsTheFirst) {
  auto e = entry("k");
  for (int i = 1; i <= 11; ++i) push_background_line(e, "line " + std::to_string(i));
  ASSERT_EQ(e.recent_lines.size(), 10u);
  EXPECT_EQ(e.recent_lines.front(), "line 2");
  EXPECT_EQ(e.recent_lines.back(), "line 11");
}

TEST(BackgroundAgents, FinishedEntriesExpireAfterThirtySecondsAndStayAtTwenty) {
  const auto t0 = std::chrono::steady_clock::time_point(seconds(1000));
  std::vector<FinishedBackgroundAgent> finished;
  push_finished_background_agent(finished, entry("old"), t0);
  push_finished_background_agent(finished, entry("recent"), t0 + seconds(5));
  push_finished_background_agent(finished, entry("new"), t0 + seconds(31));
  ASSERT_EQ(finished.size(), 2u) << "the entry 31 s old went before the new one came";
  EXPECT_EQ(finished[0].entry.key, "recent");
  EXPECT_EQ(finished[1].entry.key, "new");
  EXPECT_EQ(finished[1].finished_at, t0 + seconds(31));

  push_finished_background_agent(finished, entry("edge"), t0 + seconds(35));
  EXPECT_EQ(finished.front().entry.key, "new") << "exactly 30 s old is dropped";

  finished.clear();
  for (int i = 0; i < 25; ++i) push_finished_background_agent(finished, entry(std::to_string(i)), t0);
  ASSERT_EQ(finished.size(), 20u);
  EXPECT_EQ(finished.front().entry.key, "5");
  EXPECT_EQ(finished.back().entry.key, "24");
}

}  // namespace
}  // namespace zelt::tasks
