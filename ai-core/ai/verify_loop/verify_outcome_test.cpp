#include "ai/verify_loop/verify_outcome.hpp"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/testing/enumeration_words.hpp"

namespace zelt::verify_loop {
namespace {

using ::testing::HasSubstr;

VerifyPhaseResult verify_outcome_phase(VerifyPhase phase, VerifyStatus status, bool required = true,
                                       std::optional<std::string> fingerprint = std::nullopt) {
  VerifyPhaseResult result;
  result.phase = phase;
  result.status = status;
  result.required = required;
  result.fingerprint = std::move(fingerprint);
  result.command = "make check";
  result.duration_ms = 12;
  if (status == VerifyStatus::Failed) result.exit_code = 1;
  if (status == VerifyStatus::Passed) result.exit_code = 0;
  return result;
}

VerifyRun verify_outcome_run(std::vector<VerifyPhaseResult> phases) {
  VerifyRun run;
  run.phases = std::move(phases);
  run.passed = verify_phases_passed(run.phases);
  return run;
}

VerifyRun failing_run(const char* fingerprint) {
  std::optional<std::string> kept;
  if (fingerprint) kept = fingerprint;
  return verify_outcome_run({verify_outcome_phase(VerifyPhase::Test, VerifyStatus::Failed, true, kept)});
}

TEST(VerifyOutcome, TheDecisionFollowsTheAttemptAndRepeatLimits) {
  const VerifyRun passed = verify_outcome_run({verify_outcome_phase(VerifyPhase::Test, VerifyStatus::Passed)});
  const struct {
    const char* name;
    std::uint32_t max_attempts;
    std::uint32_t same_failure_stop;
    std::vector<VerifyRun> runs;
    std::vector<VerifyOutcome> outcomes;
  } cases[] = {
      {"defaults, the same failure twice", 2, 2, {failing_run("test:a"), failing_run("test:a")},
       {VerifyOutcome::Retry, VerifyOutcome::SameFailure}},
      {"defaults, two different failures", 2, 2, {failing_run("test:a"), failing_run("test:b")},
       {VerifyOutcome::Retry, VerifyOutcome::AttemptsExhausted}},
      {"more attempts, the same failure three times", 5, 3,
       {failing_run("test:a"), failing_run("test:a"), failing_run("test:a")},
       {VerifyOutcome::Retry, VerifyOutcome::Retry, VerifyOutcome::SameFailure}},
      {"same_failure_stop 1", 2, 1, {failing_run("test:a")}, {VerifyOutcome::SameFailure}},
      {"same_failure_stop 0", 2, 0, {failing_run("test:a")}, {VerifyOutcome::SameFailure}},
      {"max_attempts 1", 1, 2, {failing_run("test:a")}, {VerifyOutcome::AttemptsExhausted}},
      {"failures without fingerprint are one failure", 3, 2, {failing_run(nullptr), failing_run(nullptr)},
       {VerifyOutcome::Retry, VerifyOutcome::SameFailure}},
      {"a pass resets the count", 5, 2, {failing_run("test:a"), passed, failing_run("test:a")},
       {VerifyOutcome::Retry, VerifyOutcome::Passed, VerifyOutcome::Retry}},
      {"a configuration error before a cancel", 2, 2,
       {verify_outcome_run({verify_outcome_phase(VerifyPhase::Static, VerifyStatus::Cancelled, false),
                            verify_outcome_phase(VerifyPhase::Test, VerifyStatus::ConfigError)}),
        verify_outcome_run({verify_outcome_phase(VerifyPhase::Test, VerifyStatus::Cancelled)})},
       {VerifyOutcome::ConfigError, VerifyOutcome::Cancelled}},
      {"nothing ran", 2, 2, {VerifyRun{}}, {VerifyOutcome::NothingRan}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VerifyConfig config;
    config.max_attempts = c.max_attempts;
    config.same_failure_stop = c.same_failure_stop;
    VerifyTurnState state;
    std::vector<VerifyOutcome> outcomes;
    for (const auto& run : c.runs) outcomes.push_back(decide_verify_outcome(state, run, config));
    EXPECT_EQ(outcomes, c.outcomes);
  }
  // A run without results leaves the state as it was; a pass finishes the turn.
  VerifyTurnState state;
  decide_verify_outcome(state, VerifyRun{}, VerifyConfig{});
  EXPECT_EQ(state, VerifyTurnState{});
  decide_verify_outcome(state, passed, VerifyConfig{});
  EXPECT_TRUE(state.finished);
  EXPECT_EQ(state.attempts, 1u);
  // A pass keeps the last fingerprint: the same failure afterwards starts a new series of one.
  VerifyConfig config;
  config.max_attempts = 5;
  VerifyTurnState series;
  decide_verify_outcome(series, failing_run("test:a"), config);
  decide_verify_outcome(series, passed, config);
  EXPECT_EQ(series.last_fingerprint, "test:a");
  EXPECT_EQ(series.same_failure_count, 0u);
  EXPECT_EQ(decide_verify_outcome(series, failing_run("test:a"), config), VerifyOutcome::Retry);
  EXPECT_EQ(series.same_failure_count, 1u);
  // The verdict numbers the loop reports.
  const std::vector<VerifyOutcome> in_order{VerifyOutcome::Passed, VerifyOutcome::NothingRan,
                                            VerifyOutcome::Retry, VerifyOutcome::SameFailure,
                                            VerifyOutcome::AttemptsExhausted, VerifyOutcome::ConfigError,
                                            VerifyOutcome::Cancelled};
  for (std::size_t i = 0; i < in_order.size(); ++i) EXPECT_EQ(static_cast<std::size_t>(in_order[i]), i);
}

TEST(VerifyOutcome, TheSummaryNamesEachPhaseAndTheVerdict) {
  auto optional_app = verify_outcome_phase(VerifyPhase::App, VerifyStatus::Failed, false, "app:x");
  const auto passed = verify_outcome_run({verify_outcome_phase(VerifyPhase::Static, VerifyStatus::Passed), optional_app});
  EXPECT_EQ(summarize_verify_run(passed),
            "Verify 通过（必需阶段通过；可选阶段失败 1 个）：✅ 静态检查 passed（12 ms） · ❌ 运行 smoke failed（12 ms）");
  EXPECT_EQ(summarize_verify_run(failing_run("test:a")), "Verify 未通过：测试 失败（exit=Some(1)）；❌ 测试 failed（12 ms）");
  const auto skipped = verify_outcome_run({verify_outcome_phase(VerifyPhase::Test, VerifyStatus::Skipped)});
  EXPECT_EQ(summarize_verify_run(skipped), "Verify 未运行/未判定：⏭ 测试 skipped（12 ms）");
  EXPECT_EQ(verify_feedback_text(skipped), "验证未运行或没有可执行阶段。");
  EXPECT_EQ(verify_feedback_text(passed), summarize_verify_run(passed));
  const auto timed_out = verify_outcome_run({verify_outcome_phase(VerifyPhase::Test, VerifyStatus::Timeout)});
  EXPECT_EQ(summarize_verify_run(timed_out), "Verify 未通过：测试 失败（exit=None）；⏱ 测试 timeout（12 ms）");
  // The first required failure is the one reported, before an earlier optional one.
  const auto both = verify_outcome_run({verify_outcome_phase(VerifyPhase::Static, VerifyStatus::Failed, false),
                                        verify_outcome_phase(VerifyPhase::Test, VerifyStatus::ConfigError)});
  EXPECT_EQ(first_failing_phase(both), &both.phases[1]);
  EXPECT_EQ(first_failing_phase(passed), &passed.phases[1]);
  EXPECT_EQ(first_failing_phase(skipped), nullptr);
}

TEST(VerifyOutcome, TheFeedbackCarriesEveryPieceOfTheFailingPhase) {
  auto phase = verify_outcome_phase(VerifyPhase::App, VerifyStatus::Failed, true, "app:abc");
  phase.failing_tests = {"error: boom"};
  phase.log_path = "/d/app.log";
  for (int i = 0; i < 30; ++i) phase.artifacts.push_back(fmt::format("out/{:02}", i));
  phase.tail = "boom";
  phase.note = "n";
  std::string artifacts;
  for (int i = 0; i < 20; ++i) artifacts += fmt::format("  - out/{:02}\n", i);
  EXPECT_EQ(verify_feedback_text(verify_outcome_run({phase})),
            "(Verify Loop) 运行 smoke failed · exit=Some(1) · 12 ms\n命令: make check\n失败项:\n  - error: boom\n"
            "fingerprint: app:abc\n日志: /d/app.log\n产物:\n" +
                artifacts + "--- 输出尾部 ---\nboom\n说明: n\n");
  phase = verify_outcome_phase(VerifyPhase::Test, VerifyStatus::Cancelled);
  phase.tail = " \n ";
  EXPECT_EQ(verify_feedback_text(verify_outcome_run({phase})),
            "(Verify Loop) 测试 cancelled · exit=None · 12 ms\n命令: make check\n");
}

TEST(VerifyOutcome, WordsLabelsAndIcons) {
  zelt::testing::expect_enumeration_words<VerifyStatus>(
      {"passed", "failed", "skipped", "timeout", "cancelled", "config_error"});
  EXPECT_EQ(verify_status_icon(VerifyStatus::ConfigError), "⚙️");
  EXPECT_EQ(verify_phase_label(VerifyPhase::Static), "静态检查");
  EXPECT_EQ(exit_code_text(-3), "Some(-3)");
  EXPECT_EQ(exit_code_text(std::nullopt), "None");
}

}  // namespace
}  // namespace zelt::verify_loop
