// The L1 gate against stand-in child programs the test writes: what the child receives, how its
// answer, exit code and hang are reported, and that nothing of a run is left behind.
#include "ai/evolution/l1_gate.hpp"

#include <poll.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>

#include <gtest/gtest.h>

#include "ai/evolution/error_text_testing.hpp"
#include <nlohmann/json.hpp>

#include "ai/self_evolution/evolution_store.hpp"
#include "base/testing/file_text.hpp"

namespace zelt::evolution {
namespace {

using testing::error_of;

namespace fs = std::filesystem;
using nlohmann::json;
using self_evolution::Candidate;
using self_evolution::CandidateEdit;
using self_evolution::CandidateKind;

class L1GateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_ = fs::temp_directory_path() / ("l1-gate-test-" + std::to_string(::getpid()));
    fs::remove_all(temp_);
    fs::create_directories(temp_ / "tmp");
    const char* old = std::getenv("TMPDIR");
    old_tmpdir_ = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("TMPDIR", (temp_ / "tmp").c_str(), 1);
    config_.self_evolution.gate.timeout_secs = 30;
  }
  void TearDown() override {
    install_gate_program({});
    if (old_tmpdir_) ::setenv("TMPDIR", old_tmpdir_->c_str(), 1);
    else ::unsetenv("TMPDIR");
    fs::remove_all(temp_);
  }
  // A stand-in child: a shell script with `body`, installed as the gate's program.
  void child(const std::string& body) {
    const fs::path script = temp_ / "child.sh";
    std::ofstream(script) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(script, fs::perms::owner_all);
    install_gate_program([script]() -> Result<fs::path> { return script; });
  }
  static Candidate config_candidate() {
    Candidate c;
    c.id = "20261229-101500-0123456789ab";
    c.kind = CandidateKind::Config;
    c.field = "memory.keep_recent_turns";
    c.new_value = 9;
    return c;
  }
  // Nothing of a run may stay: neither its input file nor its data folder.
  void expect_nothing_left() {
    EXPECT_TRUE(fs::is_empty(temp_ / "tmp"));
    const fs::path gate = self_evolution::self_evolution_dir() / "gate";
    EXPECT_TRUE(!fs::exists(gate) || fs::is_empty(gate));
  }

  fs::path temp_;
  std::optional<std::string> old_tmpdir_;
  config::AiConfig config_;
};

constexpr const char* kOutcome =
    R"({"split":"validation","baseline":1,"candidate":0.5,"cases_total":2,"cases_failed":["[c] 候选失败: x"],"duration_ms":40})";

TEST_F(L1GateTest, TheChildsOutcomeBecomesTheReportAndItGetsTheInputAndAPrivateDataFolder) {
  // The child checks its arguments and data folder, keeps a copy of its input and answers.
  child("[ \"$1\" = --self-evolution-gate ] || exit 7\n"
        "case \"$ZELT_DATA_DIR\" in */zelt-ai-gate-data-*-*) ;; *) exit 8 ;; esac\n"
        "[ -d \"$ZELT_DATA_DIR\" ] || exit 9\n"
        "cp \"$2\" " + (temp_ / "input.json").string() + "\n"
        "echo 'noise' >&2\n"
        "printf '%s\\n' '" + kOutcome + "'");
  const auto report = run_gate_l1(config_candidate(), config_, "validation");
  ASSERT_TRUE(report) << report.error().message;
  EXPECT_EQ(*report, (self_evolution::GateReport{config::GateLevel::L1, "validation", 1.0F, 0.5F, 2,
                                                 {"[c] 候选失败: x"}, 40}));
  const json input = json::parse(zelt::testing::read_file(temp_ / "input.json"));
  EXPECT_EQ(input["baseline_value"], config_.memory.keep_recent_turns);
  EXPECT_EQ(input["new_value"], 9);
  EXPECT_EQ(input["baseline_soul"], nullptr);
  EXPECT_EQ(input["split"], "validation");
  expect_nothing_left();
}

TEST_F(L1GateTest, TheInputFollowsTheCandidatesKind) {
  Candidate multi = config_candidate();
  multi.kind = CandidateKind::MultiEdit;
  multi.field = "multi";
  multi.edits = {CandidateEdit{"soul", "ops", "soul", json{{"soul", "旧"}}, json{{"soul", "新"}}}};
  provider::GateInput input = build_gate_input(multi, config_, "heldout");
  EXPECT_EQ(input.kind, "multi_edit");
  EXPECT_EQ(input.baseline_value, nullptr);
  EXPECT_FALSE(input.baseline_soul);
  ASSERT_EQ(input.edits.size(), 1u);
  EXPECT_EQ(input.edits[0], (provider::GateEdit{"soul", "ops", "soul", json{{"soul", "新"}}, json{{"soul", "旧"}}}));
  Candidate reset = config_candidate();
  reset.kind = CandidateKind::ResetSoul;
  reset.agent_id = "ops";
  config_.prompt_language = config::PromptLanguage::En;
  input = build_gate_input(reset, config_, "validation");
  EXPECT_EQ(input.kind, "reset_soul");
  EXPECT_TRUE(input.baseline_soul);
  EXPECT_EQ(input.prompt_language, "en");
  Candidate missing = config_candidate();
  missing.field = "no.such.path";
  EXPECT_EQ(build_gate_input(missing, config_, "validation").baseline_value, nullptr);
}

TEST_F(L1GateTest, FailuresOfTheChildAreReportedAndLeaveNothing) {
  const struct {
    std::string body;
    std::string error;
  } cases[] = {
      {"echo 'not an outcome'", "解析 L1 gate 输出失败: expected ident at line 1 column 2（stdout=not an outcome）"},
      {"printf '%s\\n%s\\n' '" + std::string(kOutcome) + "' 'x'",
       "解析 L1 gate 输出失败: trailing characters at line 2 column 1（stdout=" + std::string(kOutcome) + "\nx）"},
      {"echo 'L1 gate 失败: x' >&2; exit 3", "L1 gate 子进程退出码 Some(3)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    child(c.body);
    EXPECT_EQ(error_of(run_gate_l1(config_candidate(), config_, "validation")), c.error);
    expect_nothing_left();
  }
}

TEST_F(L1GateTest, AHungChildIsKilledWithItsGroupAtTheDeadline) {
  const fs::path pids = temp_ / "pids";
  child("sleep 30 & echo $! > " + pids.string() + "\nwait");
  config_.self_evolution.gate.timeout_secs = 1;
  EXPECT_EQ(error_of(run_gate_l1(config_candidate(), config_, "validation")), "L1 gate 超时（1s）");
  // The child's own child went with its group: gone, or a zombie left to be reaped.
  const std::string stat = "/proc/" + zelt::testing::read_file(pids).substr(0, zelt::testing::read_file(pids).find('\n')) + "/stat";
  bool gone = false;
  for (int i = 0; i < 400 && !gone; ++i) {
    const std::string text = fs::exists(stat) ? zelt::testing::read_file(stat) : std::string();
    const auto close = text.rfind(')');
    gone = text.empty() || (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z');
    if (!gone) ::poll(nullptr, 0, 25);
  }
  EXPECT_TRUE(gone);
  expect_nothing_left();
}

TEST_F(L1GateTest, TheTimeLimitAndTheProgramSlot) {
  EXPECT_EQ(gate_time_limit_secs(0, "validation"), 1u);
  EXPECT_EQ(gate_time_limit_secs(120, "validation"), 120u);
  EXPECT_EQ(gate_time_limit_secs(120, "heldout"), 240u);
  EXPECT_EQ(gate_time_limit_secs(0, "heldout"), 1u);
  EXPECT_EQ(gate_time_limit_secs(std::numeric_limits<std::uint64_t>::max(), "heldout"),
            std::numeric_limits<std::uint64_t>::max());
  install_gate_program({});
  EXPECT_EQ(error_of(run_gate_l1(config_candidate(), config_, "validation")),
            "取当前可执行文件失败: 此进程未登记可执行文件");
  expect_nothing_left();
}

}  // namespace
}  // namespace zelt::evolution
