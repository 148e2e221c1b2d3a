// Follow-up runs become due runs tagged "chain", in order, with their depth and upstream list.
#include "ai/tasks/due_task_run.hpp"

#include <gtest/gtest.h>

namespace zelt::tasks {
namespace {

AiTask due_run_task(std::string id) {
  AiTask task;
  task.id = std::move(id);
  task.name = "name of " + task.id;
  return task;
}

TEST(TagChainRuns, NothingInNothingAdded) {
  std::vector<FollowUpRun> follow_ups;
  std::vector<DueTaskRun> out{DueTaskRun{due_run_task("scheduled"), 0, "schedule", {}}};
  tag_chain_runs(std::move(follow_ups), out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].trigger, "schedule");
}

TEST(TagChainRuns, EachFollowUpBecomesAChainRunInOrderAfterWhatWasThere) {
  const std::vector<UpstreamTaskOutput> upstream{{"a", "A", "out of a", true}, {"b", "B", "", false}};
  std::vector<FollowUpRun> follow_ups{{due_run_task("t1"), 1, upstream},
                                      {due_run_task("t2"), 16, {}},
                                      {due_run_task("t3"), 3, {upstream[1]}}};
  std::vector<DueTaskRun> out{DueTaskRun{due_run_task("scheduled"), 0, "schedule", {}}};
  tag_chain_runs(std::move(follow_ups), out);

  EXPECT_TRUE(follow_ups.empty());
  EXPECT_EQ(follow_ups.capacity(), 0u);
  const struct {
    const char* id;
    std::uint32_t depth;
    std::vector<UpstreamTaskOutput> upstream;
  } expected[] = {{"t1", 1, upstream}, {"t2", 16, {}}, {"t3", 3, {upstream[1]}}};
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0].task.id, "scheduled");
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(expected[i].id);
    const DueTaskRun& run = out[i + 1];
    EXPECT_EQ(run.task, due_run_task(expected[i].id));
    EXPECT_EQ(run.trigger, "chain");
    EXPECT_EQ(run.depth, expected[i].depth);
    EXPECT_EQ(run.upstream, expected[i].upstream);
  }
}

}  // namespace
}  // namespace zelt::tasks
