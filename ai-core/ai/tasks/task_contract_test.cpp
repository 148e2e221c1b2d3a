#include "ai/tasks/task_contract.hpp"

#include <gtest/gtest.h>

#include "ai/tasks/record_testing.hpp"

namespace zelt::tasks {
namespace {

using testing::read_both;

TEST(TaskContractTest, EmptyObjectIsTheDefaultContractWrittenWithAllKeys) {
  const auto contract = read_both<TaskContract>("{}");
  EXPECT_EQ(contract.iteration_policy.max_attempts, 2u);
  EXPECT_EQ(contract.iteration_policy.max_verify_retries, 1u);
  EXPECT_EQ(contract.iteration_policy.on_failure, "ask");
  EXPECT_EQ(contract.stop_conditions, (StopConditions{true, true, true}));
  EXPECT_EQ(record::to_text_compact(contract),
            R"({"id":"","scope":"","goal":"","acceptance":[],)"
            R"("constraints":{"allowed_paths":[],"non_goals":[],"forbidden":[]},)"
            R"("iteration_policy":{"max_attempts":2,"max_verify_retries":1,"on_failure":"ask"},)"
            R"("stop_conditions":{"needs_user":true,"blocked":true,"budget_exhausted":true},)"
            R"("version":0,"approved_by":null,"updated_at":0,"source":""})");
}

TEST(TaskContractTest, PartlyGivenPartsKeepTheirOtherDefaults) {
  const auto contract = read_both<TaskContract>(
      R"({"stop_conditions":{"blocked":false},"iteration_policy":{"max_attempts":5},)"
      R"("acceptance":[{"id":"a1"}],"approved_by":"user"})");
  EXPECT_EQ(contract.stop_conditions, (StopConditions{true, false, true}));
  EXPECT_EQ(contract.iteration_policy, (IterationPolicy{5, 1, "ask"}));
  ASSERT_EQ(contract.acceptance.size(), 1u);
  EXPECT_EQ(contract.acceptance[0], (AcceptanceCriterion{"a1", "", "", std::nullopt}));
  EXPECT_EQ(contract.approved_by, "user");
  EXPECT_EQ(record::to_text_compact(contract.acceptance[0]),
            R"({"id":"a1","description":"","evidence_kind":"","command":null})");
}

TEST(TaskContractTest, ArrayFormMayEndEarly) {
  const auto contract = read_both<TaskContract>(R"(["tc-1","session","ship it"])");
  EXPECT_EQ(contract.id, "tc-1");
  EXPECT_EQ(contract.goal, "ship it");
  EXPECT_EQ(contract.iteration_policy.max_attempts, 2u);
}

}  // namespace
}  // namespace zelt::tasks
