#include "ai/session/verify_stop.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ai/evaluation/verify_manifest.hpp"
#include "ai/session/session.hpp"
#include "base/testing/enumeration_words.hpp"

namespace zelt::session {
namespace {

VerifyStageResult stage(VerifyPhase phase, VerifyStatus status, std::optional<std::int32_t> exit_code = std::nullopt,
                        std::string command = "cmd") {
  return {std::move(command), exit_code, phase, status};
}

TEST(VerifyStop, StageResultsUpdateTheTurnsAccount) {
  Session session;
  auto& tracking = session.turn_tracking;
  tracking.evidence.diagnostics_error_count = 4;
  const VerifyStageResult skipped[] = {stage(VerifyPhase::Static, VerifyStatus::Skipped)};
  apply_verify_results(session, skipped);
  EXPECT_TRUE(tracking.diagnostics_checked);
  EXPECT_EQ(tracking.evidence.diagnostics_error_count, 4u);

  tracking.evidence.tests_passed = tracking.evidence.tests_stale = true;
  const VerifyStageResult results[] = {stage(VerifyPhase::Test, VerifyStatus::Failed, 1),
                                       stage(VerifyPhase::App, VerifyStatus::Passed, 0)};
  apply_verify_results(session, results);
  EXPECT_TRUE(tracking.evidence.tests_ran);
  EXPECT_FALSE(tracking.evidence.tests_passed);
  EXPECT_FALSE(tracking.evidence.tests_stale);
  EXPECT_TRUE(tracking.evidence.smoke_ok);
  EXPECT_EQ(tracking.last_exit_code, 0u);

  const VerifyStageResult more[] = {stage(VerifyPhase::App, VerifyStatus::Timeout),
                                    stage(VerifyPhase::Static, VerifyStatus::Passed, 0)};
  tracking.evidence.diagnostics_counts = verify::DiagnosticsCounts{3, 0};
  apply_verify_results(session, more);
  EXPECT_FALSE(tracking.evidence.smoke_ok);
  EXPECT_EQ(tracking.evidence.diagnostics_error_count, 0u);
  EXPECT_FALSE(tracking.evidence.diagnostics_counts);
  const VerifyStageResult failed[] = {stage(VerifyPhase::Static, VerifyStatus::ConfigError)};
  apply_verify_results(session, failed);
  EXPECT_EQ(tracking.evidence.diagnostics_error_count, 1u);
}

TEST(VerifyStop, PassedStagesBecomeEvidenceOfTheStepInProgress) {
  Session session;
  const VerifyStageResult results[] = {stage(VerifyPhase::Test, VerifyStatus::Passed, 0, "cargo test"),
                                       stage(VerifyPhase::Static, VerifyStatus::Failed, 1)};
  record_passed_stages(session, results);  // no plan: nothing
  session.execution_plan = tasks::ExecutionPlan{};
  session.execution_plan->steps.resize(3);
  for (std::uint64_t i = 0; i < 3; ++i) session.execution_plan->steps[i].step_id = i + 1;
  record_passed_stages(session, results);  // no step in progress: nothing
  EXPECT_TRUE(session.execution_plan->evidence.empty());
  session.execution_plan->steps[1].status = tasks::StepStatus{tasks::step_status::InProgress{}};
  record_passed_stages(session, results);
  ASSERT_EQ(session.execution_plan->evidence.size(), 1u);
  const auto& evidence = session.execution_plan->evidence.at(2);
  ASSERT_EQ(evidence.size(), 1u);
  EXPECT_EQ(evidence[0].kind, "test");
  EXPECT_EQ(evidence[0].summary, "Verify 测试 通过（exit 0）");
  EXPECT_EQ(evidence[0].command, "cargo test");
  EXPECT_EQ(evidence[0].exit_code, 0);
}

TEST(VerifyStop, StoppingSetsTheFlagAndShowsTheNotice) {
  Session session;
  stop_verify_autofix(session, "测试仍失败", "验证尝试已达上限 3");
  EXPECT_TRUE(session.reviewer.repair_stopped);
  ASSERT_EQ(session.ui_messages().size(), 1u);
  EXPECT_EQ(session.ui_messages()[0].text,
            "⏹ 测试仍失败\n已停止自动修复（验证尝试已达上限 3）。请人工决定：继续修复、回滚检查点，或调整 pelora-verify.toml。");
  EXPECT_EQ(default_verify_config_error(), "验证配置错误");
}

TEST(VerifyStop, AcceptanceCriteriaFromPlanSteps) {
  std::vector<tasks::PlanStep> steps(3);
  steps[0].description = "读代码";
  steps[0].expected_tool = "read_file";
  steps[1].description = "跑测试";
  steps[1].expected_tool = "run_project_tests";
  steps[2].description = "总结";
  EXPECT_EQ(acceptance_from_plan_steps(steps),
            (std::vector<StepAcceptance>{{"S1", "读代码", "manual", std::nullopt},
                                         {"S2", "跑测试", "command", std::nullopt},
                                         {"S3", "总结", "manual", std::nullopt}}));
  const std::string_view args[] = {"check", "--all"};
  EXPECT_EQ(check_command(std::string_view("cargo"), args, "cargo check"),
            (CheckCommand{"cargo", {"check", "--all"}, "cargo check"}));
  EXPECT_EQ(verify_phase_label(VerifyPhase::App), "运行 smoke");
}

TEST(VerifyStop, PhaseWordsAreTheStoredWordsInOrder) {
  zelt::testing::expect_enumeration_words<VerifyPhase>({"static", "test", "app"});
  EXPECT_EQ(verify_phase_name(VerifyPhase::App), "app");
}

TEST(VerifyStop, AVerificationFileWithTwoVerifyTablesIsRefused) {
  EXPECT_FALSE(evaluation::read_verify_manifest("[verify]\nenabled = true\n[verify]\nmax_attempts = 2\n"));
  const auto one = evaluation::read_verify_manifest("[verify]\nenabled = true\n[other]\nx = 1\n");
  ASSERT_TRUE(one);
  ASSERT_TRUE(one->verify);
  EXPECT_EQ(one->verify->enabled, true);
  EXPECT_FALSE(evaluation::read_verify_manifest("title = \"x\"\n").value().verify);
}

}  // namespace
}  // namespace zelt::session
