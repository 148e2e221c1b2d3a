#include "ai/session/verify_stop.hpp"

#include <functional>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ai/evaluation/verify_manifest.hpp"
#include "ai/session/session.hpp"
#include "ai/session/turn_commands.hpp"
#include "base/testing/enumeration_words.hpp"
#include "base/testing/file_text.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::session {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

VerifyPhaseResult verify_stop_stage(VerifyPhase phase, VerifyStatus status,
                                    std::optional<std::int32_t> exit_code = std::nullopt, std::string command = "cmd") {
  VerifyPhaseResult result;
  result.phase = phase;
  result.status = status;
  result.exit_code = exit_code;
  result.command = std::move(command);
  return result;
}

TEST(VerifyStop, StageResultsUpdateTheTurnsAccount) {
  Session session;
  auto& tracking = session.turn_tracking;
  tracking.evidence.diagnostics_error_count = 4;
  const VerifyPhaseResult skipped[] = {verify_stop_stage(VerifyPhase::Static, VerifyStatus::Skipped)};
  apply_verify_results(session, skipped);
  EXPECT_TRUE(tracking.diagnostics_checked);
  EXPECT_EQ(tracking.evidence.diagnostics_error_count, 4u);

  tracking.evidence.tests_passed = tracking.evidence.tests_stale = true;
  const VerifyPhaseResult results[] = {verify_stop_stage(VerifyPhase::Test, VerifyStatus::Failed, 1),
                                       verify_stop_stage(VerifyPhase::App, VerifyStatus::Passed, 0)};
  apply_verify_results(session, results);
  EXPECT_TRUE(tracking.evidence.tests_ran);
  EXPECT_FALSE(tracking.evidence.tests_passed);
  EXPECT_FALSE(tracking.evidence.tests_stale);
  EXPECT_TRUE(tracking.evidence.smoke_ok);
  EXPECT_EQ(tracking.last_exit_code, 0u);

  const VerifyPhaseResult more[] = {verify_stop_stage(VerifyPhase::App, VerifyStatus::Timeout),
                                    verify_stop_stage(VerifyPhase::Static, VerifyStatus::Passed, 0)};
  tracking.evidence.diagnostics_counts = verify::DiagnosticsCounts{3, 0};
  apply_verify_results(session, more);
  EXPECT_FALSE(tracking.evidence.smoke_ok);
  EXPECT_EQ(tracking.evidence.diagnostics_error_count, 0u);
  EXPECT_FALSE(tracking.evidence.diagnostics_counts);
  const VerifyPhaseResult failed[] = {verify_stop_stage(VerifyPhase::Static, VerifyStatus::ConfigError)};
  apply_verify_results(session, failed);
  EXPECT_EQ(tracking.evidence.diagnostics_error_count, 1u);
}

TEST(VerifyStop, PassedStagesBecomeEvidenceOfTheStepInProgress) {
  Session session;
  const VerifyPhaseResult results[] = {verify_stop_stage(VerifyPhase::Test, VerifyStatus::Passed, 0, "cargo test"),
                                       verify_stop_stage(VerifyPhase::Static, VerifyStatus::Failed, 1)};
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

// A project whose test phase is a script of its own: it counts its runs in `runs.txt`, fails with
// the same failing test (and a timing that differs from run to run) until `fixed` exists.
class TurnVerification : public ::testing::Test {
 public:
  void SetUp() override {
    zelt::testing::write_file(project_ / "check.sh",
                              "echo run >> runs.txt\n"
                              "[ -f fixed ] && { echo ok; exit 0; }\n"
                              "echo 'FAIL: test_add (test_calc.CalcTest)' >&2\n"
                              "echo \"Ran 1 test in 0.$(date +%N)s\" >&2\n"
                              "echo 'FAILED (failures=1)' >&2\n"
                              "exit 1\n");
    write_config("");
    session_.config.project_root = project_.path().string();
    session_.config.permissions.system.shell = true;
    session_.conversation.turn_count = 1;
    session_.turn_tracking.evidence.written_files = {"calc.py"};
  }
  void write_config(std::string_view more) {
    zelt::testing::write_file(project_ / "pelora-verify.toml",
                              std::string("[verify]\nenabled = true\n") + std::string(more) +
                                  "[verify.test]\nprogram = \"sh\"\nargs = [\"check.sh\"]\n");
  }
  std::size_t runs() const {
    const auto text = zelt::testing::read_file(project_ / "runs.txt");
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  }
  std::vector<std::string> notices() const {
    std::vector<std::string> texts;
    for (const auto& m : session_.ui_messages()) texts.push_back(m.text);
    return texts;
  }
  // A reply of the model after more writes: the account of the writes, as the tools leave it.
  void wrote_again() {
    auto& evidence = session_.turn_tracking.evidence;
    evidence.tests_stale = evidence.tests_ran || evidence.tests_passed;
    evidence.tests_ran = evidence.tests_passed = false;
  }
  zelt::testing::ScopedTempDir project_;
  Session session_;
};

TEST_F(TurnVerification, TheSameFailureIsFedBackOnceThenStopsUnlessTheModelIsRaised) {
  for (const bool raise : {false, true}) {
    SCOPED_TRACE(raise ? "routing raises the model" : "routing cannot raise");
    session_.mutable_ui_messages().clear();
    session_.reviewer = {};
    session_.conversation.turn_count += 1;
    int raises = 0;
    const ReviewEscalation escalate = [&](Session&, std::string_view cause) -> std::optional<std::string> {
      EXPECT_EQ(cause, "verify same failure");
      if (!raise || raises++ > 0) return std::nullopt;
      return std::string("更强模型");
    };
    const auto before = runs();
    auto first = run_turn_verification(session_, escalate);
    ASSERT_TRUE(first);
    EXPECT_THAT(*first, StartsWith("(Verify Loop) 测试 failed · exit=Some(1) · "));
    EXPECT_THAT(*first, HasSubstr("\n命令: sh check.sh\n失败项:\n  - FAILED (failures=1)\nfingerprint: test:"));
    EXPECT_THAT(*first, HasSubstr("\nfingerprint: test:"));
    EXPECT_THAT(*first, HasSubstr("\n日志: "));
    EXPECT_THAT(*first, HasSubstr("--- 输出尾部 ---\nFAIL: test_add (test_calc.CalcTest)\nRan 1 test in 0."));
    EXPECT_THAT(*first, ::testing::EndsWith(std::string(kVerifyRetryRequest)));
    ASSERT_EQ(notices().size(), 1u);
    EXPECT_THAT(notices()[0], StartsWith("❌ Verify 未通过：测试 失败（exit=Some(1)）；❌ 测试 failed（"));
    EXPECT_THAT(notices()[0], ::testing::EndsWith("\n🔁 已回灌模型自动修复（第 1/2 次验证）。"));

    wrote_again();
    auto second = run_turn_verification(session_, escalate);
    EXPECT_EQ(second.has_value(), raise);
    if (raise) {
      EXPECT_THAT(*second, ::testing::EndsWith(std::string(kVerifyEscalatedRequest)));
      EXPECT_EQ(notices().back(), "⬆️ 同一验证失败连续 2 次，已升级到更强模型再试一次。");
      wrote_again();
      EXPECT_FALSE(run_turn_verification(session_, escalate));
    }
    EXPECT_THAT(notices().back(), HasSubstr(fmt::format("已停止自动修复（同一失败连续 {} 次）", raise ? 3 : 2)));
    EXPECT_TRUE(session_.reviewer.repair_stopped);
    EXPECT_EQ(runs() - before, raise ? 3u : 2u);
    // A stopped repair runs nothing more in this turn.
    wrote_again();
    EXPECT_FALSE(run_turn_verification(session_, escalate));
    EXPECT_EQ(runs() - before, raise ? 3u : 2u);
  }
}

TEST_F(TurnVerification, APassFinishesTheTurnsVerificationUntilTheNextUserTurn) {
  zelt::testing::write_file(project_ / "fixed", "");
  EXPECT_FALSE(run_turn_verification(session_));
  ASSERT_EQ(notices().size(), 1u);
  EXPECT_THAT(notices()[0], StartsWith("✅ Verify 通过：✅ 测试 passed（"));
  EXPECT_TRUE(session_.verify_turn.finished);
  EXPECT_TRUE(session_.turn_tracking.evidence.tests_passed);
  wrote_again();
  EXPECT_FALSE(run_turn_verification(session_));
  EXPECT_EQ(runs(), 1u);
  session_.conversation.turn_count += 1;
  EXPECT_FALSE(run_turn_verification(session_));
  EXPECT_EQ(runs(), 2u);
}

TEST_F(TurnVerification, ACancelSentWhileTheChecksRunEndsThemAndTheRepair) {
  zelt::testing::write_file(project_ / "check.sh", "echo run >> runs.txt\nsleep 1000\n");
  // The turn's command channel already holds the user's cancel; the run's poll takes it.
  auto channel = std::make_shared<CommandChannel>();
  TurnHandles handles{std::make_shared<CommandReceiver>(), std::make_shared<DriverCommandSender>(channel),
                      make_flag(), make_flag(), std::make_shared<DeferredQueue>(), std::make_shared<PendingConfirmSlot>(),
                      std::make_shared<DelegationControlQueue>(), std::make_shared<LiveStateCell>(), nullptr, nullptr};
  handles.receiver->channel = channel;
  ASSERT_TRUE(channel->send(SessionCommand(Cancel{})));
  install_turn_command_poller(TurnCommandPoller(handles));
  session_.turn_cancel = make_flag();
  EXPECT_FALSE(run_turn_verification(session_));
  remove_turn_command_poller();
  EXPECT_TRUE(session_.turn_cancel->load());
  ASSERT_FALSE(notices().empty());
  EXPECT_THAT(notices().back(), StartsWith("⏹ Verify 未通过：测试 失败（exit=None）；⏹ 测试 cancelled（"));
  EXPECT_THAT(notices().back(), HasSubstr("已停止自动修复（用户中止）"));
  EXPECT_TRUE(session_.reviewer.repair_stopped);
}

TEST_F(TurnVerification, WhatRunsNothingSaysWhy) {
  const struct {
    const char* name;
    std::function<void(TurnVerification&)> arrange;
    const char* notice;  // the notice's beginning; empty: none
  } cases[] = {
      {"shell commands refused", [](TurnVerification& t) { t.session_.config.permissions.system.shell = false; },
       "⚠️ Verify 未运行：当前权限不允许执行 shell 命令"},
      {"the session wrote the verification file",
       [](TurnVerification& t) { note_written_verification_file(t.session_, "./pelora-verify.toml"); },
       "⚠️ Verify 未运行：本会话写入过验证配置文件 ./pelora-verify.toml"},
      {"a file of another name", [](TurnVerification& t) { note_written_verification_file(t.session_, "verify.toml"); },
       "❌ Verify 未通过："},
      {"an unreadable file", [](TurnVerification& t) { t.write_config("enabled = true\n"); },
       "⚠️ Verify 配置错误：解析 "},
      {"no command", [](TurnVerification& t) { zelt::testing::write_file(t.project_ / "pelora-verify.toml", "[verify]\nenabled = true\n"); },
       "⚠️ pelora-verify.toml 已启用但没有可执行命令（static/test/app），Verify Loop 未运行。"},
      {"not enabled", [](TurnVerification& t) { zelt::testing::write_file(t.project_ / "pelora-verify.toml", "[verify]\n"); },
       ""},
      {"only documentation written", [](TurnVerification& t) { t.session_.turn_tracking.evidence.written_files = {"README.md"}; },
       ""},
      {"the turn was stopped", [](TurnVerification& t) { t.session_.turn_cancel = base::make_cancel_flag(); t.session_.turn_cancel->store(true); },
       "⏹ Verify 已取消（用户中止）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    session_ = Session{};
    SetUp();
    c.arrange(*this);
    const auto before = runs();
    run_turn_verification(session_);
    const bool ran = std::string_view(c.notice).starts_with("❌");
    EXPECT_EQ(runs() - before, ran ? 1u : 0u);
    if (std::string_view(c.notice).empty()) {
      EXPECT_TRUE(notices().empty());
    } else {
      ASSERT_EQ(notices().size(), 1u);
      EXPECT_THAT(notices()[0], StartsWith(c.notice));
    }
  }
}

}  // namespace
}  // namespace zelt::session
