// The plan and the task contract a stored conversation carries: what their edge texts read as, and
// the one error each refused text gives on both roads.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/tasks/execution_plan.hpp"
#include "ai/tasks/task_contract.hpp"
#include "base/testing/record_reads.hpp"

namespace zelt::conversation {
namespace {

using tasks::ExecutionPlan;
using tasks::IterationPolicy;
using tasks::PlanStep;
using tasks::StopConditions;
using tasks::TaskContract;
using zelt::testing::read_both;
using zelt::testing::text_error;
using zelt::testing::value_error;

struct PlanContractRefusal {
  std::string text;
  std::string error;
};

template <class T>
void plan_contract_expect_refusals(const std::vector<PlanContractRefusal>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text_error<T>(c.text), c.error);
    EXPECT_EQ(value_error<T>(c.text), c.error);
  }
}

TEST(PlanContractRecords, AContractReadsFromNothingAndItsPartsKeepTheirOwnDefaults) {
  const TaskContract none = read_both<TaskContract>("{}");
  EXPECT_EQ(none, TaskContract{});
  EXPECT_EQ(read_both<TaskContract>("[]"), none);
  EXPECT_EQ(none.iteration_policy, (IterationPolicy{2, 1, "ask"}));
  EXPECT_EQ(none.stop_conditions, (StopConditions{true, true, true}));
  EXPECT_EQ(none.version, 0u);
  EXPECT_FALSE(none.approved_by);

  EXPECT_EQ(read_both<TaskContract>(R"({"stop_conditions":{"blocked":false}})").stop_conditions,
            (StopConditions{true, false, true}));
  EXPECT_EQ(read_both<TaskContract>(R"({"stop_conditions":[false]})").stop_conditions,
            (StopConditions{false, true, true}));
  EXPECT_EQ(read_both<TaskContract>(R"({"iteration_policy":{"on_failure":"stop"}})").iteration_policy,
            (IterationPolicy{2, 1, "stop"}));
  EXPECT_EQ(read_both<TaskContract>(R"({"iteration_policy":{"max_attempts":0}})").iteration_policy.max_attempts, 0u);
  EXPECT_EQ(read_both<TaskContract>(R"({"version":4294967295})").version, 4294967295u);
  EXPECT_FALSE(read_both<TaskContract>(R"({"approved_by":null})").approved_by);
  const TaskContract one = read_both<TaskContract>(R"({"acceptance":[{}]})");
  ASSERT_EQ(one.acceptance.size(), 1u);
  EXPECT_EQ(one.acceptance[0], tasks::AcceptanceCriterion{});

  plan_contract_expect_refusals<TaskContract>({
      {R"({"version":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"version":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"source":null})", "invalid type: null, expected a string"},
      {R"({"iteration_policy":{"on_failure":null}})", "invalid type: null, expected a string"},
      {R"({"acceptance":{}})", "invalid type: map, expected a sequence"},
      {R"({"stop_conditions":{"needs_user":0}})", "invalid type: integer `0`, expected a boolean"},
      {R"({"stop_conditions":{"blocked":1}})", "invalid type: integer `1`, expected a boolean"},
      {R"({"stop_conditions":{"blocked":"x"}})", "invalid type: string \"x\", expected a boolean"},
  });
}

constexpr const char* kPlanContractCounters = R"("created_at":0,"total":0,"completed":0,"failed":0)";

std::string plan_contract_plan(const std::string& evidence) {
  return std::string(R"({"steps":[],)") + kPlanContractCounters + R"(,"evidence":)" + evidence + "}";
}

TEST(PlanContractRecords, APlanReadsItsEvidenceByStepNumberAndItsStepsExactly) {
  const ExecutionPlan plan =
      read_both<ExecutionPlan>(plan_contract_plan(R"({"10":[{"kind":"test"}],"2":[[],["build","ok"]]})"));
  EXPECT_EQ(plan.version, 1u);
  ASSERT_EQ(plan.evidence.size(), 2u);
  EXPECT_EQ(plan.evidence.begin()->first, 2u);
  EXPECT_EQ(plan.evidence.at(2).size(), 2u);
  EXPECT_EQ(plan.evidence.at(2)[0], tasks::PlanEvidence{});
  EXPECT_EQ(plan.evidence.at(2)[1].summary, "ok");
  EXPECT_EQ(plan.evidence.at(10)[0].kind, "test");
  const std::string written = record::to_text_compact(plan);
  EXPECT_LT(written.find(R"("2":)"), written.find(R"("10":)"));
  zelt::testing::expect_round_trip(plan);

  // A step number given twice keeps the later list, on the text road too.
  const ExecutionPlan twice = read_both<ExecutionPlan>(plan_contract_plan(R"({"3":[{"kind":"a"}],"3":[]})"));
  EXPECT_TRUE(twice.evidence.at(3).empty());
  EXPECT_EQ(read_both<ExecutionPlan>(plan_contract_plan(R"({"1":[{"exit_code":-1}]})")).evidence.at(1)[0].exit_code, -1);
  EXPECT_EQ(read_both<ExecutionPlan>(R"([1,[],0,0,0,0])").evidence.size(), 0u);

  // The status forms a stored step may hold.
  for (const char* status : {R"("InProgress")", R"({"InProgress":null})", R"({"Failed":"why"})"}) {
    SCOPED_TRACE(status);
    read_both<PlanStep>(std::string(R"({"step_id":1,"description":"d","status":)") + status + "}");
  }

  plan_contract_expect_refusals<ExecutionPlan>({
      {plan_contract_plan(R"({"1":[{"exit_code":2147483648}]})"), "invalid value: integer `2147483648`, expected i32"},
      {R"([1])", "invalid length 1, expected struct ExecutionPlan with 7 elements"},
      {plan_contract_plan("null"), "invalid type: null, expected a map"},
  });
  plan_contract_expect_refusals<PlanStep>({
      {R"({"step_id":1,"description":"d","status":{"Pending":true}})", "invalid type: boolean `true`, expected unit"},
      {R"({"step_id":1,"description":"d","status":"Pending","depends_on":[-1]})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"step_id":1,"description":"d","status":"Pending","depends_on":["a"]})",
       "invalid type: string \"a\", expected u64"},
  });
}

// The step-number keys of the evidence: a decimal number inside the quotes reads; anything else
// fails the plan.
TEST(PlanContractRecords, EvidenceKeysMustBeStepNumbers) {
  EXPECT_EQ(read_both<ExecutionPlan>(plan_contract_plan(R"({"2":[]})")).evidence.count(2), 1u);
  for (const char* key : {"-1", "1.5", "1e3", "2x", "x", ""}) {
    SCOPED_TRACE(key);
    const std::string text = plan_contract_plan(std::string(R"({")") + key + R"(":[]})");
    EXPECT_NE(text_error<ExecutionPlan>(text), "");
    EXPECT_NE(value_error<ExecutionPlan>(text), "");
  }
}

}  // namespace
}  // namespace zelt::conversation
