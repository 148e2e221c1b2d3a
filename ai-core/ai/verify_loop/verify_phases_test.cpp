#include "ai/verify_loop/verify_phases.hpp"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/verify_loop/verify_report.hpp"
#include "base/testing/file_text.hpp"
#include "base/text_truncate.hpp"
#include "base/testing/scoped_temp_dir.hpp"
#include "log/secret_hooks.hpp"

namespace zelt::verify_loop {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// A phase that runs `script` with /bin/sh (the run itself does not check commands).
VerifyCommand verify_phases_shell(std::string script, bool required = true) {
  return VerifyCommand{"/bin/sh", {"-c", std::move(script)}, std::nullopt, required};
}

VerifyConfig verify_phases_config(std::optional<VerifyCommand> static_command, std::optional<VerifyCommand> test_command,
                                  std::optional<VerifyCommand> app_command = std::nullopt) {
  VerifyConfig config;
  config.enabled = true;
  config.static_command = std::move(static_command);
  config.test_command = std::move(test_command);
  config.app_runs_command = app_command.has_value();
  config.app_command = std::move(app_command);
  return config;
}

// Whether process `pid` is gone (or only waits to be collected) once the signal it was sent has
// been delivered: a killed process leaves the run queue shortly after the kill, so this looks a
// few times before it answers no.
bool verify_phases_process_gone(int pid) {
  for (int attempt = 0; attempt < 200; ++attempt) {
    const auto stat = zelt::testing::read_file(fmt::format("/proc/{}/stat", pid));
    if (stat.empty()) return true;
    const auto close = stat.rfind(')');
    if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z') return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

class VerifyPhases : public ::testing::Test {
 protected:
  VerifyRun run(const VerifyConfig& config, const VerifyRunHooks& hooks = {}) {
    return run_verify_phases(project_.path(), config, cancel_, hooks);
  }
  int read_pid() const { return std::stoi(zelt::testing::read_file(project_ / "pid")); }
  zelt::testing::ScopedTempDir project_;
  std::atomic<bool> cancel_{false};
};

TEST_F(VerifyPhases, ARequiredFailureEndsTheRunAndOptionalFailuresLeaveItPassed) {
  const auto fail = verify_phases_shell("echo 'error: nope'; exit 2");
  const auto pass = verify_phases_shell("echo fine");
  auto optional_fail = verify_phases_shell("exit 1", false);
  {
    const auto r = run(verify_phases_config(fail, pass, pass));
    ASSERT_EQ(r.phases.size(), 1u);
    EXPECT_FALSE(r.passed);
    const auto& phase = r.phases[0];
    EXPECT_EQ(phase.phase, VerifyPhase::Static);
    EXPECT_EQ(phase.status, VerifyStatus::Failed);
    EXPECT_EQ(phase.exit_code, 2);
    EXPECT_EQ(phase.command, "/bin/sh -c echo 'error: nope'; exit 2");
    EXPECT_THAT(phase.failing_tests, ElementsAre("error: nope"));
    EXPECT_EQ(phase.tail, "error: nope");
    ASSERT_TRUE(phase.fingerprint);
    EXPECT_THAT(*phase.fingerprint, StartsWith("static:"));
    EXPECT_EQ(phase.fingerprint->size(), std::string("static:").size() + 64);
  }
  {
    const auto r = run(verify_phases_config(pass, optional_fail));
    ASSERT_EQ(r.phases.size(), 2u);
    EXPECT_TRUE(r.passed);
    EXPECT_FALSE(r.phases[0].fingerprint);
  }
  {
    auto optional_pass = pass;
    optional_pass.required = false;
    EXPECT_FALSE(run(verify_phases_config(optional_fail, optional_fail)).passed);
    EXPECT_TRUE(run(verify_phases_config(optional_pass, optional_fail)).passed);
  }
  auto disabled = verify_phases_config(pass, pass);
  disabled.enabled = false;
  EXPECT_TRUE(run(disabled).phases.empty());
  EXPECT_FALSE(run(disabled).passed);
}

TEST_F(VerifyPhases, OutputIsStandardOutputALineBreakAndStandardError) {
  const auto r = run(verify_phases_config(std::nullopt, verify_phases_shell("echo oops >&2")));
  ASSERT_EQ(r.phases.size(), 1u);
  EXPECT_EQ(r.phases[0].output, "\noops\n");
  EXPECT_EQ(r.phases[0].tail, "oops");
  EXPECT_TRUE(r.passed);
}

TEST_F(VerifyPhases, ATimeOutKillsTheWholeGroup) {
  // The clock moves past the time-out once the grandchild has started.
  const auto start = std::chrono::steady_clock::now();
  VerifyRunHooks hooks;
  hooks.now = [&] { return fs::exists(project_ / "pid") ? start + std::chrono::seconds(31) : start; };
  auto command = verify_phases_shell("sleep 1000 & echo $! > pid.tmp; mv pid.tmp pid; wait");
  command.timeout_secs = 30;
  const auto r = run(verify_phases_config(std::nullopt, command), hooks);
  ASSERT_EQ(r.phases.size(), 1u);
  EXPECT_EQ(r.phases[0].status, VerifyStatus::Timeout);
  EXPECT_FALSE(r.phases[0].exit_code);
  EXPECT_EQ(r.phases[0].duration_ms, 31000u);
  EXPECT_TRUE(verify_phases_process_gone(read_pid()));
}

TEST_F(VerifyPhases, ACancelEndsTheCommandAtTheNextPollStep) {
  VerifyRunHooks hooks;
  hooks.on_poll = [&] {
    if (fs::exists(project_ / "pid")) cancel_ = true;
  };
  const auto r = run(verify_phases_config(verify_phases_shell("sleep 1000 & echo $! > pid.tmp; mv pid.tmp pid; wait"),
                                          verify_phases_shell("true")),
                     hooks);
  ASSERT_EQ(r.phases.size(), 1u);
  EXPECT_EQ(r.phases[0].status, VerifyStatus::Cancelled);
  EXPECT_FALSE(r.phases[0].exit_code);
  EXPECT_TRUE(verify_phases_process_gone(read_pid()));
}

TEST_F(VerifyPhases, TheAppPhaseEndsWhatItLeftBehind) {
  const auto r = run(verify_phases_config(std::nullopt, std::nullopt,
                                          verify_phases_shell("sleep 1000 >/dev/null 2>&1 & echo $! > pid; exit 0")));
  ASSERT_EQ(r.phases.size(), 1u);
  EXPECT_EQ(r.phases[0].status, VerifyStatus::Passed);
  EXPECT_EQ(r.phases[0].exit_code, 0);
  EXPECT_TRUE(verify_phases_process_gone(read_pid()));
}

TEST_F(VerifyPhases, AProgramThatCannotStartIsAConfigurationError) {
  const auto r = run(verify_phases_config(VerifyCommand{"zelt-no-such-program", {"x"}, std::nullopt, false},
                                          verify_phases_shell("true")));
  ASSERT_EQ(r.phases.size(), 1u);
  const auto& phase = r.phases[0];
  EXPECT_EQ(phase.status, VerifyStatus::ConfigError);
  EXPECT_TRUE(phase.required);
  EXPECT_FALSE(phase.fingerprint);
  EXPECT_EQ(phase.duration_ms, 0u);
  EXPECT_THAT(phase.note, StartsWith("启动验证命令失败（zelt-no-such-program x）: "));
  EXPECT_FALSE(r.passed);
}

TEST_F(VerifyPhases, ThreeMebibytesOfOutputKeepTheirLastTwoAfterTheNotice) {
  // 3 MiB of lines "xxxxxxx\n", with a last line of its own.
  const auto r = run(verify_phases_config(
      std::nullopt, verify_phases_shell("yes xxxxxxx | head -n 393215; echo last")));
  ASSERT_EQ(r.phases.size(), 1u);
  const auto& output = r.phases[0].output;
  ASSERT_THAT(output, StartsWith(std::string(kPipeTailNotice)));
  EXPECT_EQ(output.size(), kPipeTailNotice.size() + kPipeTailBytes + 1);
  EXPECT_THAT(output, ::testing::EndsWith("xxxxxxx\nlast\n\n"));
  EXPECT_EQ(base::count_chars(r.phases[0].tail), kTailChars);
}

TEST_F(VerifyPhases, TheAppsArtifactsAreListedSortedUpToFifty) {
  for (int i = 0; i < 80; ++i) zelt::testing::write_file(project_ / fmt::format("dist/f{:02}.txt", i), "x");
  auto config = verify_phases_config(std::nullopt, std::nullopt, verify_phases_shell("exit 1"));
  config.app_artifact_paths = {"./dist", "../outside", ""};
  const auto r = run(config);
  ASSERT_EQ(r.phases.size(), 1u);
  const auto& artifacts = r.phases[0].artifacts;
  ASSERT_EQ(artifacts.size(), 50u);
  EXPECT_EQ(artifacts.front(), "dist/f00.txt");
  EXPECT_EQ(artifacts.back(), "dist/f49.txt");
  EXPECT_TRUE(std::is_sorted(artifacts.begin(), artifacts.end()));
}

TEST(VerifyCondensing, FingerprintsIgnoreNumbersAndNamesThePhase) {
  const auto a = failure_fingerprint(VerifyPhase::Test, VerifyStatus::Failed, "test a ... FAILED at line 12 (0.31s)\n");
  const auto b = failure_fingerprint(VerifyPhase::Test, VerifyStatus::Failed, "test a ... FAILED at line 740 (12.5s)\n");
  EXPECT_EQ(a, b);
  EXPECT_NE(a, failure_fingerprint(VerifyPhase::Static, VerifyStatus::Failed, "test a ... FAILED at line 12 (0.31s)\n"));
  EXPECT_NE(a, failure_fingerprint(VerifyPhase::Test, VerifyStatus::Timeout, "test a ... FAILED at line 12 (0.31s)\n"));
  // Without failure lines, the first lines stand in.
  EXPECT_EQ(failure_fingerprint(VerifyPhase::Test, VerifyStatus::Failed, "took 3 ms\n"),
            failure_fingerprint(VerifyPhase::Test, VerifyStatus::Failed, "took 45 ms\n"));
  EXPECT_EQ(normalize_failure_line("  Error at 0x7ff 12:30  "), "error at #x#ff #:#");
}

TEST(VerifyCondensing, FailingTestsAreTheLinesThatNameThem) {
  const auto tests = extract_failing_tests(
      "running 3 tests\r\n"
      "test tests::a ... FAILED\n"
      "---- tests::a stdout ----\n"
      "thread 'main' panicked at src/lib.rs:3:5\n"
      "test result: FAILED. 1 passed\n"
      "test tests::a ... FAILED\n"
      "Assertion failed: x\n"
      "error[E0308]: mismatched types\n"
      "error: could not compile\n");
  EXPECT_THAT(tests, ElementsAre("test tests::a ... FAILED", "tests::a stdout", "thread 'main' panicked at src/lib.rs:3:5",
                                 "Assertion failed: x", "error[E0308]: mismatched types"));
}

TEST(VerifyReport, TheRunFolderHoldsTheLogsAndTheReportAndKeepsTheNewestTwenty) {
  zelt::testing::ScopedTempDir data;
  const zelt::testing::ScopedEnv data_dir("ZELT_DATA_DIR", data.path().string());
  zelt::testing::ScopedTempDir project;
  // A secret in the output shows masked in the tail and in the log.
  log::install_secret_guard_hooks({.redact_secrets_in_text =
                                       [](std::string_view text) {
                                         std::string out(text);
                                         const std::string key = "sk-verify-secret-0123456789";
                                         for (auto at = out.find(key); at != std::string::npos; at = out.find(key))
                                           out.replace(at, key.size(), "sk-****");
                                         return out;
                                       },
                                   .scan_shell_command_secrets = {}});
  VerifyConfig config = verify_phases_config(std::nullopt, verify_phases_shell("echo key=sk-verify-secret-0123456789; exit 3"));
  std::atomic<bool> cancel{false};
  auto r = run_verify_phases(project.path(), config, cancel);
  log::reset_secret_guard_hooks();
  ASSERT_EQ(r.phases.size(), 1u);
  EXPECT_EQ(r.phases[0].tail, "key=sk-****");

  const auto written = write_verify_report(project.path(), 7, r);
  ASSERT_TRUE(written) << written.error().message;
  const auto project_folder = written->folder.parent_path();
  EXPECT_EQ(project_folder.parent_path(), data.path() / "ai" / "verify");
  EXPECT_THAT(written->folder.filename().string(), StartsWith("turn-7-"));
  EXPECT_EQ(written->folder.filename().string().size(), std::string("turn-7-20260101-120000-000").size());
  const auto log_path = written->folder / "test.log";
  EXPECT_EQ(r.phases[0].log_path, log_path.string());
  EXPECT_EQ(written->logs.at(VerifyPhase::Test), log_path);
  EXPECT_EQ(zelt::testing::read_file(log_path),
            fmt::format("phase=test\ncommand={}\nstatus=failed\nexit_code=Some(3)\nduration_ms={}\nfingerprint={}\n\n"
                        "key=sk-****\n\n",
                        r.phases[0].command, r.phases[0].duration_ms, *r.phases[0].fingerprint));
  const auto report = nlohmann::json::parse(zelt::testing::read_file(written->folder / "report.json"));
  EXPECT_EQ(report.at("started_at"), r.finished_at);
  EXPECT_EQ(report.at("verified"), false);
  EXPECT_EQ(report.at("phases").at(0).size(), 12u);
  EXPECT_EQ(report.at("phases").at(0).at("log_path"), log_path.string());
  EXPECT_EQ(zelt::testing::read_file(written->folder / "report.json"), report.dump(2));

  // Nineteen older runs beside it, the oldest first; the twenty-first write removes the oldest.
  const auto now = fs::file_time_type::clock::now();
  for (int i = 0; i < 19; ++i) {
    const auto folder = project_folder / fmt::format("turn-0-old-{:02}", i);
    fs::create_directories(folder);
    fs::last_write_time(folder, now - std::chrono::hours(100 - i));
  }
  fs::last_write_time(written->folder, now - std::chrono::hours(50));
  ASSERT_TRUE(write_verify_report(project.path(), 8, r));
  std::vector<std::string> kept;
  for (const auto& entry : fs::directory_iterator(project_folder)) kept.push_back(entry.path().filename().string());
  EXPECT_EQ(kept.size(), kKeptVerifyRuns);
  EXPECT_FALSE(fs::exists(project_folder / "turn-0-old-00"));
  EXPECT_TRUE(fs::exists(project_folder / "turn-0-old-01"));
  EXPECT_TRUE(fs::exists(written->folder));
}

}  // namespace
}  // namespace zelt::verify_loop
