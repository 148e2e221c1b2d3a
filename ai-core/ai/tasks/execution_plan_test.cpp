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
  // Step numbers are keys in quotes: letters, a fraction or a negative number are refused, a
  // repeated number keeps its later list.
  const std::string head = R"({"steps":[],"created_at":0,"total":0,"completed":0,"failed":0,"evidence":{)";
  const auto text_error = [](const std::string& text) {
    const auto read = record::from_text<ExecutionPlan>(text);
    return read ? std::string() : read.error().message;
  };
  EXPECT_EQ(text_error(head + R"("x":[]}})"),
            "invalid value: expected key to be a number in quotes at line 1 column 75");
  EXPECT_EQ(value_error<ExecutionPlan>(head + R"("x":[]}})"),
            "invalid value: expected key to be a number in quotes");
  EXPECT_EQ(text_error(head + R"("-2":[]}})"), "invalid value: integer `-2`, expected u64 at line 1 column 77");
  EXPECT_EQ(text_error(head + R"("2.0":[]}})"),
            "invalid type: floating point `2.0`, expected u64 at line 1 column 78");
  EXPECT_EQ(text_error(head + R"("2a":[]}})"), "expected `\"` at line 1 column 77");
  const auto repeated = read_both<ExecutionPlan>(head + R"("3":[{"kind":"a"}],"3":[{"kind":"b"}]}})");
  ASSERT_EQ(repeated.evidence.size(), 1u);
  EXPECT_EQ(repeated.evidence.at(3).at(0).kind, "b");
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

PlanStep plan_step(std::uint64_t id, std::vector<std::string> paths = {}, std::vector<std::uint64_t> depends = {}) {
  PlanStep s;
  s.step_id = id;
  s.description = "步骤" + std::to_string(id);
  s.paths = std::move(paths);
  s.depends_on = std::move(depends);
  return s;
}

TEST(ExecutionPlanTest, AStepWithoutStatusMakesThePlanUnreadable) {
  EXPECT_FALSE(value_error<ExecutionPlan>(
                   R"({"steps":[{"step_id":1,"description":"d","expected_tool":null,"note":null}],)"
                   R"("created_at":0,"total":1,"completed":0,"failed":0})")
                   .empty());
}

TEST(ExecutionPlanTest, OperationsKeepTheCounters) {
  std::vector<PlanStep> steps{plan_step(1), plan_step(2), plan_step(3), plan_step(2)};
  steps[0].status = step_status::Completed{};
  auto plan = new_execution_plan(steps, -10);
  EXPECT_EQ(plan.version, 1u);
  EXPECT_EQ(plan.created_at, 0);
  EXPECT_EQ(plan.total, 4u);
  EXPECT_EQ(plan.completed, 0u) << "a new plan counts nothing done";

  fail_plan_step(plan, 2, "坏了");
  EXPECT_EQ(plan.steps[1].status, StepStatus(step_status::Failed{"坏了"}));
  EXPECT_EQ(plan.steps[1].note, std::optional<std::string>("坏了"));
  EXPECT_EQ(plan.steps[3].status, StepStatus(step_status::Pending{})) << "the first step with the id";
  EXPECT_EQ(plan.completed, 1u);
  EXPECT_EQ(plan.failed, 1u);

  mark_step_in_progress(plan, 2);
  EXPECT_EQ(plan.steps[1].status, StepStatus(step_status::InProgress{}));
  complete_plan_step(plan, 2, std::nullopt);
  EXPECT_EQ(plan.steps[1].note, std::optional<std::string>("坏了")) << "no note keeps the failure's";
  complete_plan_step(plan, 3, "done");
  EXPECT_EQ(plan.steps[2].note, std::optional<std::string>("done"));
  skip_plan_step(plan, 99);
  EXPECT_EQ(plan.completed, 3u);
  EXPECT_EQ(plan.failed, 0u);
  skip_plan_step(plan, 3);
  EXPECT_EQ(plan.completed, 2u) << "skipped counts in neither";

  plan.evidence[1].push_back(PlanEvidence{"command", "ok", "make", 0, std::nullopt, std::nullopt});
  EXPECT_EQ(step_evidence(plan, 1).size(), 1u);
  EXPECT_TRUE(step_evidence(plan, 2).empty());
  plan.created_at = 77;
  revise_execution_plan(plan, {plan_step(1)});
  EXPECT_EQ(plan.version, 2u);
  EXPECT_EQ(plan.created_at, 77);
  EXPECT_EQ(plan.total, 1u);
  EXPECT_EQ(plan.completed, 0u);
  EXPECT_TRUE(plan.evidence.empty());
}

TEST(ExecutionPlanTest, ReadyAndOpenSteps) {
  ExecutionPlan plan;
  plan.steps = {plan_step(1), plan_step(2, {}, {1})};
  plan.steps[0].status = step_status::Skipped{};
  EXPECT_EQ(first_ready_step(plan), nullptr) << "a skipped dependency is not done";
  plan.steps[0].status = step_status::Completed{};
  ASSERT_NE(first_ready_step(plan), nullptr);
  EXPECT_EQ(first_ready_step(plan)->step_id, 2u);
  plan.steps.push_back(plan_step(3, {}, {9}));
  plan.steps[1].status = step_status::InProgress{};
  EXPECT_EQ(first_ready_step(plan), nullptr) << "a dependency on a missing step is never ready";

  plan.steps[1].work_item_id = " w1 ";
  EXPECT_EQ(find_open_step_for_work_item(plan, "w1"), &plan.steps[1]);
  EXPECT_EQ(find_open_step_for_work_item(plan, "  "), nullptr);
  plan.steps[1].status = step_status::Completed{};
  EXPECT_EQ(find_open_step_for_work_item(plan, "w1"), nullptr);
}

TEST(ExecutionPlanTest, PathsAndContractNames) {
  const struct {
    const char* a;
    const char* b;
    bool overlap;
  } cases[] = {{"src/", "src", true},       {"src/a", "src/ab", false}, {"Src", "src", false},
               {"src", "src/lib.rs", true}, {"src", "srcx", false},     {" docs// ", "docs/x", true},
               {"/", "src", false},         {"", "", false},            {"a\\b", "a", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " | " + c.b);
    EXPECT_EQ(paths_overlap(c.a, c.b), c.overlap);
  }
  EXPECT_EQ(sorted_string_intersection({"x", "B"}, {" b", "y", "b"}), std::vector<std::string>{"b"});
  EXPECT_EQ(normalize_plan_paths({" src/ ", "//", "a\\b/", "src"}), (std::vector<std::string>{"src", "a\\b", "src"}));

  EXPECT_FALSE(plan_declares_contracts({plan_step(1, {" / "})}));
  auto bound = plan_step(1);
  bound.work_item_id = "w";
  EXPECT_TRUE(plan_declares_contracts({bound}));
  EXPECT_TRUE(plan_declares_contracts({plan_step(1, {}, {2})}));
}

TEST(ExecutionPlanTest, ValidationReportsFindingsInOrder) {
  auto s1 = plan_step(1, {"docs"});
  s1.produces = {"API", " api "};
  s1.work_item_id = "w1";
  auto s2 = plan_step(2, {"src/"}, {1, 7});
  s2.produces = {"api"};
  s2.consumes = {"api"};
  auto s3 = plan_step(3, {"docs/", "src/main.rs"}, {2});
  s3.produces = {"api"};
  s3.consumes = {"Schema", "api"};
  const std::vector<BoundDelegation> delegations{
      {" w1 ", "d0"}, {"w9", "d1"}, {"w9", "d2"}, {" ", "d3"}, {"w8", "d4"}};
  const std::vector<PlanFinding> expected{
      {"活跃/暂停委派 `d1` 仍绑定 work_item=`w9`，但当前计划步骤未再绑定该工作项；委派结局将无法自动推进计划步。",
       "active_work_item_unbound"},
      {"活跃/暂停委派 `d4` 仍绑定 work_item=`w8`，但当前计划步骤未再绑定该工作项；委派结局将无法自动推进计划步。",
       "active_work_item_unbound"},
      {"步骤 2 依赖 step_id=7，但计划中不存在该步骤。", "missing_depends_on"},
      {"步骤 1 与 3 声明的 paths 相交（`docs` ∩ `docs`），且无 depends_on 边；并行写会冲突。", "overlap_paths"},
      {"步骤 1 与 3 同时 produces=`api`，且无 depends_on 边；语义契约冲突。", "contract_overlap"},
      {"步骤 3 consumes=`schema`，但计划中没有任何步骤 produces 该契约。", "contract_missing_producer"},
  };
  EXPECT_EQ(validate_execution_plan({s1, s2, s3}, delegations), expected)
      << "2-3 and 1-2 have edges; 1-3 only a transitive one; step 2 consumes what it produces";
  EXPECT_EQ(check_plan_delegations({s1, s2, s3}, delegations).size(), 2u);
  EXPECT_TRUE(validate_execution_plan({plan_step(1), plan_step(2, {"src"})}, {}).empty())
      << "a step without paths takes part in no overlap";
}

TEST(ExecutionPlanTest, StepChecksBeforeADelegationStarts) {
  auto s1 = plan_step(1);
  s1.status = step_status::Failed{"编译\"失败\""};
  auto s2 = plan_step(2, {"src/a.rs"}, {1});
  s2.work_item_id = "mine";
  auto other = plan_step(3, {"lib", "src"});
  other.work_item_id = "w2";
  const std::vector<PlanStep> steps{s1, s2, other};
  EXPECT_EQ(check_step_dependencies_done(steps, s2),
            std::optional<std::string>(R"(计划步骤 2 依赖步骤 1（步骤1）尚未 Completed（当前 Failed("编译\"失败\"")）)"));
  EXPECT_EQ(check_step_dependencies_done({}, s2), std::optional<std::string>("计划步骤 2 依赖缺失的 step_id=1"));
  EXPECT_EQ(check_step_dependencies_done(steps, s1), std::nullopt);

  EXPECT_EQ(check_step_paths_against_delegations(steps, s2, {{"mine", "d0"}, {"none", "d1"}, {" w2 ", "d2"}}),
            std::optional<std::string>("计划步骤 2 paths=`src/a.rs` 与活跃/暂停委派 `d2`（work_item=w2）的 `src` 相交"));
  EXPECT_EQ(check_step_paths_against_delegations(steps, s1, {{"w2", "d2"}}), std::nullopt) << "no paths";
}

}  // namespace
}  // namespace zelt::tasks
