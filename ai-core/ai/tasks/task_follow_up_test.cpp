#include "ai/tasks/task_follow_up.hpp"

#include <gtest/gtest.h>

#include "ai/tasks/task_events.hpp"
#include "ai/tasks/task_store_testing.hpp"

namespace zelt::tasks {
namespace {

using Ids = std::set<std::string, std::less<>>;

class FollowUpTest : public testing::TaskStoreTest {
 protected:
  void SetUp() override {
    TaskStoreTest::SetUp();
    (void)drain_task_events();
  }
  void TearDown() override { (void)drain_task_events(); }

  static AiTask ran(std::string id, std::string output, bool success) {
    AiTask task = interval_task(std::move(id));
    TaskResult result;
    result.output = std::move(output);
    result.success = success;
    task.recent_results = {result};
    return task;
  }
  // Plans `target` after the run of `finished`; the ids of what was planned.
  std::vector<FollowUpRun> plan(const std::vector<AiTask>& tasks, const char* target, const char* finished,
                                bool success, std::uint32_t depth = 0, const Ids& running = {}) {
    std::vector<FollowUpRun> out;
    plan_follow_up_run(join_, tasks, target, finished, success, depth, running, {}, out);
    return out;
  }

  DagJoinState join_;
};

TEST_F(FollowUpTest, ChainsStopAtDepthSixteen) {
  const std::vector<AiTask> tasks = {ran("a", "out a", true), interval_task("b")};
  const auto deepest = plan(tasks, "b", "a", true, 15);
  ASSERT_EQ(deepest.size(), 1u);
  EXPECT_EQ(deepest[0].depth, 16u);
  EXPECT_TRUE(plan(tasks, "b", "a", true, 16).empty());
}

TEST_F(FollowUpTest, APlainFollowUpStartsAtOnceWithTheFinishedTaskAsUpstream) {
  const std::vector<AiTask> tasks = {ran("a", "out a", true), interval_task("b")};
  const auto runs = plan(tasks, "b", "a", true, 2);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].task.id, "b");
  EXPECT_EQ(runs[0].depth, 3u);
  EXPECT_EQ(runs[0].upstream, (std::vector<UpstreamTaskOutput>{{"a", "task a", "out a", true}}));
  EXPECT_TRUE(plan(tasks, "missing", "a", true).empty());
}

TEST_F(FollowUpTest, TheJoinWaitsForEveryUpstreamSuccessAndSurvivesInItsFile) {
  AiTask t = interval_task("t");
  t.depends_on = {"a", "b"};
  std::vector<AiTask> tasks = {ran("a", "out a", true), ran("b", "out b", true), t};

  EXPECT_TRUE(plan(tasks, "t", "a", true).empty());
  EXPECT_EQ(join_.satisfied, (std::map<std::string, std::set<std::string>>{{"t", {"a"}}}));
  EXPECT_EQ(load_dag_join_state(), join_);  // progress is on disk before the join completes

  // A failed run of b does not count.
  EXPECT_TRUE(plan(tasks, "t", "b", false).empty());
  EXPECT_EQ(join_.satisfied.at("t"), (std::set<std::string>{"a"}));

  const auto runs = plan(tasks, "t", "b", true);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].upstream,
            (std::vector<UpstreamTaskOutput>{{"a", "task a", "out a", true}, {"b", "task b", "out b", true}}));
  EXPECT_TRUE(join_.satisfied.empty());
  EXPECT_TRUE(load_dag_join_state().satisfied.empty());

  // A join already complete lets a failed upstream run start it.
  join_.satisfied["t"] = {"a", "b"};
  EXPECT_EQ(plan(tasks, "t", "a", false).size(), 1u);
}

TEST_F(FollowUpTest, DisabledPausedAndRunningFollowUpsDoNotStart) {
  AiTask disabled = interval_task("disabled");
  disabled.enabled = false;
  AiTask paused = interval_task("paused");
  paused.paused = true;
  const std::vector<AiTask> tasks = {ran("a", "out", true), disabled, paused, interval_task("running")};
  EXPECT_TRUE(plan(tasks, "disabled", "a", true).empty());
  EXPECT_TRUE(plan(tasks, "paused", "a", true).empty());
  EXPECT_TRUE(plan(tasks, "running", "a", true, 0, {"running"}).empty());
  std::vector<FollowUpRun> out;
  plan_follow_up_run(join_, tasks, "running", "a", true, 0, {}, {"running"}, out);
  EXPECT_TRUE(out.empty());
}

TEST_F(FollowUpTest, PruningFollowsTheTaskList) {
  AiTask t = interval_task("t");
  t.depends_on = {"a"};
  AiTask u = interval_task("u");
  join_.satisfied = {{"t", {"a", "b"}}, {"u", {"a"}}, {"gone", {"a"}}};
  EXPECT_TRUE(prune_dag_join_state(join_, {t, u}));
  EXPECT_EQ(join_.satisfied, (std::map<std::string, std::set<std::string>>{{"t", {"a"}}}));
  EXPECT_FALSE(prune_dag_join_state(join_, {t, u}));
  EXPECT_TRUE(prune_dag_join_state(join_, {}));
  EXPECT_TRUE(join_.satisfied.empty());
}

TEST_F(FollowUpTest, QueueingTakesTheListOfTheOutcomeAndAlwaysRecordsTheCompletion) {
  AiTask a = ran("a", "out", true);
  a.on_success = {"b", "e"};
  a.on_failure = {"d"};
  const std::vector<AiTask> tasks = {a, interval_task("b"), interval_task("d"), interval_task("e")};
  const struct {
    bool success;
    std::vector<std::string> queued;
  } cases[] = {{true, {"b", "e"}}, {false, {"d"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.success);
    std::vector<FollowUpRun> out;
    EXPECT_EQ(queue_follow_up_tasks(join_, tasks, "a", c.success, 0, {}, {}, out), c.queued);
    ASSERT_EQ(out.size(), c.queued.size());
    const std::vector<TaskEvent> events = drain_task_events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), TaskEvent(task_trigger::TaskCompleted{"a", std::nullopt, c.success}));
  }
  std::vector<FollowUpRun> out;
  EXPECT_TRUE(queue_follow_up_tasks(join_, tasks, "unknown", true, 0, {}, {}, out).empty());
  EXPECT_TRUE(drain_task_events().empty());
}

TEST_F(FollowUpTest, MissingOrUnreadableJoinFilesReadEmptyAndSavesReadBack) {
  EXPECT_TRUE(load_dag_join_state().satisfied.empty());
  write_file(dag_join_path(), "{\"satisfied\":3}");
  EXPECT_TRUE(load_dag_join_state().satisfied.empty());
  const DagJoinState state{{{"t", {"a", "b"}}}};
  save_dag_join_state(state);
  EXPECT_EQ(load_dag_join_state(), state);
  EXPECT_EQ(read_file(dag_join_path()), R"({"satisfied":{"t":["a","b"]}})");
}

TEST(UpstreamTexts, JoinSubstituteAndStrip) {
  const std::vector<UpstreamTaskOutput> two = {{"a", "A", "alpha", true}, {"b", "B", "beta", false}};
  EXPECT_EQ(join_upstream_outputs(two), "## A (a)\nalpha\n\n---\n\n## B (b)\nbeta");
  EXPECT_EQ(join_upstream_outputs({}), "");
  const struct {
    const char* prompt;
    const char* substituted;
    const char* stripped;
  } cases[] = {
      {"x {{upstream_result}} y", "x ## A (a)\nalpha\n\n---\n\n## B (b)\nbeta y", "x  y"},
      {"{{upstream_result:b}}/{{upstream_name:a}}", "beta/A", "/"},
      {"keep {{upstream_name:zz}}", "keep {{upstream_name:zz}}", "keep "},
      {"open {{upstream_result and more", "open {{upstream_result and more", "open {{upstream_result and more"},
      {"a{{upstream}}b{{upstream_x", "a{{upstream}}b{{upstream_x", "ab{{upstream_x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prompt);
    EXPECT_EQ(substitute_upstream_placeholders(c.prompt, two), c.substituted);
    EXPECT_EQ(strip_upstream_placeholders(c.prompt), c.stripped);
  }
}

}  // namespace
}  // namespace zelt::tasks
