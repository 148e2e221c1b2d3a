#include "ai/tasks/background_agents.hpp"
#include "ai/tasks/registry_entry_copy.hpp"

#include <thread>

#include <gtest/gtest.h>

namespace zelt::tasks {
namespace {

using std::chrono::seconds;

// Registers coder:call-1 and reports a tool step, an activity and the tool counts for it.
void register_busy_coder(DelegationRegistry& r, std::string_view tool) {
  registry_add(r, "coder:call-1", "coder", "Coder", "write the parser");
  registry_set_status(r, "coder:call-1", agent_phase::Tool{std::string(tool)}, 3, "ran read_file");
  registry_set_activity(r, "coder:call-1", "reading src/");
  registry_set_tool_counts(r, "coder:call-1", 7, 64);
}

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


// A registry whose clock the test moves.
struct ClockedRegistry {
  std::chrono::steady_clock::time_point at{seconds(5000)};
  DelegationRegistry registry;
  ClockedRegistry() {
    registry.now = [this] { return at; };
  }
};

TEST(DelegationRegistryOps, AnEntryGoesFromRegistrationThroughUpdatesToTheFinishedList) {
  ClockedRegistry c;
  auto& r = c.registry;
  register_busy_coder(r, "2 项自动工具");

  auto views = read_background_agents(r);
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(views[0], (BackgroundAgentStatus{"coder:call-1", "coder", "Coder", "write the parser",
                                             "tool:2 项自动工具", 3, "reading src/", 7, 64}))
      << "a tool phase is written \"tool:\" and its label, with no space";
  EXPECT_EQ(r.running.at("coder:call-1").recent_lines, (std::deque<std::string>{"ran read_file"}));

  registry_complete(r, "coder:call-1", "parser written");
  views = read_background_agents(r);
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(views[0].phase, "done:parser written");
  EXPECT_EQ(views[0].tool_used, 7u) << "the counts stay with the finished entry";
  EXPECT_TRUE(r.running.empty());
  EXPECT_EQ(r.finished.front().finished_at, c.at);

  registry_add(r, "qa:call-2", "qa", "QA", "test it");
  registry_fail(r, "qa:call-2", "budget");
  EXPECT_EQ(read_background_agents(r).back().phase, "fail:budget");
}

TEST(DelegationRegistryOps, ACopyOfALiveEntryHoldsAllItsFieldsAndStaysApart) {
  ClockedRegistry c;
  auto& r = c.registry;
  register_busy_coder(r, "read_file");

  const auto copy = registry_entry_copy(r, "coder:call-1");
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->key, "coder:call-1");
  EXPECT_EQ(copy->agent_id, "coder");
  EXPECT_EQ(copy->agent_name, "Coder");
  EXPECT_EQ(copy->task_summary, "write the parser");
  EXPECT_EQ(copy->streaming_output, "reading src/");
  EXPECT_EQ(phase_text(copy->phase), "tool:read_file");
  EXPECT_EQ(copy->tool_rounds, 3u);
  EXPECT_EQ(copy->tool_used, 7u);
  EXPECT_EQ(copy->tool_max, 64u);
  EXPECT_EQ(copy->recent_lines, (std::deque<std::string>{"ran read_file"}));

  registry_set_activity(r, "coder:call-1", "writing");
  EXPECT_EQ(copy->streaming_output, "reading src/") << "the copy does not follow the registry";
  registry_complete(r, "coder:call-1", "done");
  EXPECT_FALSE(registry_entry_copy(r, "coder:call-1")) << "a finished entry is no live one";
  EXPECT_FALSE(registry_entry_copy(r, "coder"));
}

TEST(DelegationRegistryOps, UnknownKeysChangeNothing) {
  ClockedRegistry c;
  auto& r = c.registry;
  registry_add(r, "a:1", "a", "A", "task");
  registry_set_status(r, "b:2", agent_phase::Confirm{2}, 4, "line");
  registry_set_activity(r, "b:2", "x");
  registry_set_tool_counts(r, "b:2", 1, 2);
  registry_complete(r, "b:2", "done");
  registry_fail(r, "b:2", "no");
  EXPECT_TRUE(r.finished.empty()) << "finishing an unknown key adds no finished entry";
  const auto views = read_background_agents(r);
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(views[0], (BackgroundAgentStatus{"a:1", "a", "A", "task", "thinking", 0, "", 0, 0}));
}

TEST(DelegationRegistryOps, RegisteringTwiceMovesTheFirstEntryUnchangedToTheFinishedList) {
  ClockedRegistry c;
  auto& r = c.registry;
  registry_add(r, "a:1", "a", "A", "first");
  registry_set_status(r, "a:1", agent_phase::Confirm{2}, 5);
  registry_add(r, "a:1", "a", "A", "second");
  const auto views = read_background_agents(r);
  ASSERT_EQ(views.size(), 2u);
  EXPECT_EQ(views[0].task_summary, "second");
  EXPECT_EQ(views[0].phase, "thinking");
  EXPECT_EQ(views[0].tool_rounds, 0u);
  EXPECT_EQ(views[1].task_summary, "first");
  EXPECT_EQ(views[1].phase, "confirm:2") << "the older entry keeps its phase";
}

TEST(DelegationRegistryOps, FinishedEntriesLeaveOnlyWhenAnotherFinishes) {
  ClockedRegistry c;
  auto& r = c.registry;
  for (int i = 0; i < 21; ++i) {
    const std::string key = "agent:" + std::to_string(i);
    registry_add(r, key, "agent", "Agent", "t");
    registry_complete(r, key, "ok");
  }
  ASSERT_EQ(r.finished.size(), 20u);
  EXPECT_EQ(r.finished.front().entry.key, "agent:1") << "the twenty-first pushed out the oldest";

  c.at += std::chrono::minutes(5);
  EXPECT_EQ(read_background_agents(r).size(), 20u) << "no timer: old entries stay until another finishes";
  registry_add(r, "late:1", "late", "Late", "t");
  registry_fail(r, "late:1", "x");
  ASSERT_EQ(r.finished.size(), 1u);
  EXPECT_EQ(r.finished.front().entry.key, "late:1");
}

TEST(DelegationRegistryOps, ControlBlocksAreKeptReplacedAndReleasedByKey) {
  DelegationRegistry r;
  auto first = std::make_shared<DelegationControlBlock>();
  auto second = std::make_shared<DelegationControlBlock>();
  registry_register_control(r, "a:1", first);
  EXPECT_EQ(registry_control(r, "a:1"), first);
  registry_register_control(r, "a:1", second);
  EXPECT_EQ(registry_control(r, "a:1"), second) << "a newer block replaces the older";
  registry_control(r, "a:1")->stop = true;
  EXPECT_TRUE(second->stop) << "the registry holds the same block as the delegation";
  release_delegation_handle(r, "a:1");
  release_delegation_handle(r, "unknown");
  EXPECT_EQ(registry_control(r, "a:1"), nullptr);
  EXPECT_EQ(second.use_count(), 1);
}

TEST(DelegationRegistryOps, RoundThreadsUpdateTheirOwnKeysSideBySide) {
  DelegationRegistry r;
  const std::vector<std::string> keys{"a:1", "b:2", "c:3", "d:4"};
  for (const auto& k : keys) registry_add(r, k, k.substr(0, 1), "", "t");
  std::vector<std::thread> threads;
  for (const auto& k : keys)
    threads.emplace_back([&r, k] {
      for (std::uint64_t i = 1; i <= 200; ++i) {
        registry_set_status(r, k, agent_phase::Thinking{}, i, "round");
        registry_set_tool_counts(r, k, i, 200);
        (void)read_background_agents(r);
      }
    });
  for (auto& t : threads) t.join();
  for (const auto& view : read_background_agents(r)) {
    EXPECT_EQ(view.tool_rounds, 200u);
    EXPECT_EQ(view.tool_used, 200u);
  }
  EXPECT_EQ(r.running.at("a:1").recent_lines.size(), 10u);
}

}  // namespace
}  // namespace zelt::tasks
