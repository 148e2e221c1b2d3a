#include "ai/tasks/execution_plan.hpp"

#include <gtest/gtest.h>

#include "ai/tasks/record_testing.hpp"

namespace zelt::tasks {
namespace {

using testing::read_both;
using testing::value_error;

TEST(ExecutionPlanTest, VersionAndEvidenceMayBeMissingTheCountsMayNot) {
  const auto plan = read_both<ExecutionPlan>(R"({"steps":[],"created_at":5,"total":0,"completed":0,"failed":0})");
  EXPECT_EQ(plan.version, 1u);
  EXPECT_TRUE(plan.evidence.empty());
  EXPECT_EQ(value_error<ExecutionPlan>(R"({"steps":[],"created_at":5,"total":0,"completed":0})"),
            "missing field `failed`");
}

TEST(ExecutionPlanTest, EvidenceKeysAreWrittenInNumericOrder) {
  ExecutionPlan plan;
  PlanEvidence test;
  test.kind = "test";
  test.summary = "ok";
  PlanEvidence build;
  build.kind = "build";
  build.summary = "done";
  build.exit_code = 0;
  plan.evidence[10].push_back(test);
  plan.evidence[2].push_back(build);
  EXPECT_EQ(record::to_text_compact(plan),
            R"({"version":1,"steps":[],"created_at":0,"total":0,"completed":0,"failed":0,"evidence":{)"
            R"("2":[{"kind":"build","summary":"done","command":null,"exit_code":0,"artifact":null,"checkpoint_id":null}],)"
            R"("10":[{"kind":"test","summary":"ok","command":null,"exit_code":null,"artifact":null,"checkpoint_id":null}]}})");
  EXPECT_EQ(read_both<ExecutionPlan>(record::to_text_compact(plan)), plan);
  EXPECT_FALSE(value_error<ExecutionPlan>(
                   R"({"steps":[],"created_at":0,"total":0,"completed":0,"failed":0,"evidence":{"x":[]}})")
                   .empty());
}

TEST(ExecutionPlanTest, EvidenceReadsFromAnEmptyObject) {
  EXPECT_EQ(read_both<PlanEvidence>("{}"), PlanEvidence{});
}

TEST(ExecutionPlanTest, ProgressText) {
  ExecutionPlan plan;
  plan.total = 4;
  plan.completed = 2;
  EXPECT_EQ(format_plan_progress(plan), "计划 2/4 已完成");
  plan.failed = 1;
  EXPECT_EQ(format_plan_progress(plan), "计划 2/4 已完成，1 失败");
}

TEST(ExecutionPlanTest, DelegationsWhoseWorkItemNoStepBindsAreWarnedOf) {
  std::vector<PlanStep> steps(2);
  steps[0].work_item_id = "w1";
  const auto warnings = check_plan_delegations(steps, {{"w1", "d1"}, {"w2", "d2"}});
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0],
            "活跃/暂停委派 `d2` 仍绑定 work_item=`w2`，但当前计划步骤未再绑定该工作项；委派结局将无法自动推进计划步。");
}

}  // namespace
}  // namespace zelt::tasks
