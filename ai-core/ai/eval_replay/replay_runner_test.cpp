// Whole replays through the production turn loop against a real mock model server on loopback:
// the step kinds, the approvals, the restart, the finishing steps and the preparation's errors.
#include "ai/eval_replay/replay_runner.hpp"

#include <stdlib.h>

#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ai/permission_policy/decided_call.hpp"
#include "ai/session/tool_call_services.hpp"
#include "ai/tool_catalog/execute/tool_body_registry.hpp"
#include "base/testing/file_text.hpp"
#include "base/testing/scoped_temp_dir.hpp"
#include "base/testing/temporary_data_dir.hpp"

namespace zelt::eval_replay {
namespace {

using evaluation::AssertionKind;
using evaluation::GoldenTrajectory;
using evaluation::MockRule;
using evaluation::RunnerKind;
using evaluation::StepKind;
using evaluation::TrajectoryStep;
namespace when = evaluation::mock_when;
namespace reply = evaluation::mock_reply;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using zelt::testing::ScopedTempDir;

// The real parking and approval roads of the program; the file tool's body is not linked into
// this binary, so a small real one writes the file below the workspace it is given.
class ReplayRunnerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    session::install_round_tool_batch();
    permission_policy::install_decided_tool_calls();
  }
  void SetUp() override {
    tools::register_tool_body("write_file", tools::ToolRoad::Both, [this](const tools::ToolBodyCall& call) {
      const auto target = root.path() / "workspace" / call.arguments.value("path", "x");
      std::filesystem::create_directories(target.parent_path());
      std::ofstream(target) << call.arguments.value("content", "");
      return tools::ToolBodyOutcome::output("written " + call.arguments.value("path", ""));
    });
  }
  void TearDown() override { tools::unregister_tool_body("write_file"); }

  static GoldenTrajectory replay_case(std::string id, std::vector<MockRule> rules, std::vector<TrajectoryStep> steps) {
    GoldenTrajectory t;
    t.id = std::move(id);
    t.runner = RunnerKind::Replay;
    t.mock = std::move(rules);
    t.steps = std::move(steps);
    return t;
  }
  static MockRule write_rule() {
    return {when::Always{}, reply::ToolCall{"write_file", {{"path", "src/a.rs"}, {"content", "fn a() {}"}}}};
  }
  static MockRule done_after(std::uint64_t results, std::string text) {
    return {when::ToolResultsGte{results}, reply::Text{std::move(text)}};
  }

  ScopedTempDir root;
};

TEST_F(ReplayRunnerTest, APendingWriteStaysForARejectionAndIsApprovedOtherwise) {
  // The write is held for confirmation; a following rejection step keeps it pending at the end of
  // the first turn, a following user message lets the runner approve and run it.
  const struct {
    const char* name;
    StepKind second;
    bool written;
  } cases[] = {{"a rejection follows", StepKind::RejectPending, false}, {"a user message follows", StepKind::UserMessage, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = replay_case("pending", {done_after(1, "写好了"), write_rule()},
                         {{StepKind::UserMessage, "写 src/a.rs", {}}, {c.second, "继续", {}}});
    t.expected.written_files = {"src/a.rs"};
    auto run = prepare_eval_workspace(t, root.path());
    ASSERT_TRUE(run) << run.error().message;
    ASSERT_FALSE(run->tool_sequence.empty());
    EXPECT_EQ(run->tool_sequence.front(), "write_file");
    if (c.written) {
      EXPECT_THAT(run->written_files, ElementsAre("src/a.rs"));
      EXPECT_EQ(run->file_contents["src/a.rs"], "fn a() {}");
      EXPECT_TRUE(run->pending_tools.empty());
      EXPECT_TRUE(run->orphan_tool_calls.empty());
      EXPECT_THAT(run->assistant_texts, ::testing::Contains("写好了"));
    } else {
      // The rejection answered the call, so nothing is orphaned and nothing was written.
      EXPECT_TRUE(run->written_files.empty());
      EXPECT_FALSE(run->dod_check_fired);
      EXPECT_FALSE(run->dod_passed.has_value());
    }
  }
}

TEST_F(ReplayRunnerTest, AWriteHeldAfterAnAbortStaysPendingAndWritesNothing) {
  // Neither step approves: the abort interrupts the first held write, and the model's next write
  // is still held when the run ends. A held call waits in the session's batch, not in the
  // history, so it is no orphan.
  auto t = replay_case("held", {write_rule()}, {{StepKind::UserMessage, "写", {}}, {StepKind::Abort, "", {}}});
  auto run = prepare_eval_workspace(t, root.path());
  ASSERT_TRUE(run) << run.error().message;
  EXPECT_THAT(run->pending_tools, ElementsAre("write_file"));
  EXPECT_TRUE(run->orphan_tool_calls.empty());
  EXPECT_EQ(run->model_requests, 2u);
  EXPECT_FALSE(std::filesystem::exists(root.path() / "workspace" / "src" / "a.rs"));
}

TEST_F(ReplayRunnerTest, InjectedResultsRunNoTurnAndPlanModeBlocksAreListed) {
  auto t = replay_case("inject", {{when::Always{}, reply::Text{"收到"}}},
                       {{StepKind::UserMessage, "你好", {}},
                        {StepKind::ToolResult, "第一条注入", {}},
                        {StepKind::ToolResult, "⛔ Plan Mode 拦截了 `write_file` 的调用", {}}});
  auto run = prepare_eval_workspace(t, root.path());
  ASSERT_TRUE(run) << run.error().message;
  EXPECT_THAT(run->tool_results, ElementsAre("第一条注入", "⛔ Plan Mode 拦截了 `write_file` 的调用"));
  EXPECT_EQ(run->model_requests, 1u);
  EXPECT_EQ(run->request_bodies.size(), 1u);
  EXPECT_THAT(run->ui_texts, ElementsAre("plan gate block write_file"));
  EXPECT_THAT(run->assistant_texts, ElementsAre("收到"));
  EXPECT_EQ(run->workspace, root.path() / "workspace");
  EXPECT_FALSE(run->dod_check_fired);
}

TEST_F(ReplayRunnerTest, SteeringApprovesThePlanOnlyForTheExactWord) {
  const struct {
    const char* input;
    bool approved;
  } cases[] = {{"approve_plan", true}, {" approve_plan", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto server = evaluation::MockLlmServer::start({{when::Always{}, reply::Text{"好的"}}}, std::nullopt);
    ASSERT_TRUE(server);
    const auto flag = std::make_shared<std::atomic<bool>>(false);
    auto t = replay_case("steer", {}, {{StepKind::UserMessage, "做计划", {}}, {StepKind::SteerIntervention, c.input, {}}});
    auto run = run_replay_case(t, (*server)->port(), root.path() / "workspace",
                               {(*server)->request_log(), (*server)->request_counter(), flag});
    (*server)->stop();
    ASSERT_TRUE(run) << run.error().message;
    EXPECT_EQ(flag->load(), c.approved);
    ASSERT_EQ(run->request_bodies.size(), 2u);
    // The blank-led text reached the model as the user's message.
    EXPECT_EQ(run->request_bodies[1].find(" approve_plan") != std::string::npos, !c.approved);
  }
}

TEST_F(ReplayRunnerTest, ARestartContinuesTheSavedConversation) {
  auto t = replay_case("restart", {{when::Always{}, reply::Text{"记住了"}}},
                       {{StepKind::UserMessage, "第一句话", {}}, {StepKind::Restart, "", {}}, {StepKind::UserMessage, "第二句话", {}}});
  auto run = prepare_eval_workspace(t, root.path());
  ASSERT_TRUE(run) << run.error().message;
  ASSERT_EQ(run->request_bodies.size(), 2u);
  EXPECT_THAT(run->request_bodies[1], HasSubstr("第一句话"));
  EXPECT_THAT(run->request_bodies[1], HasSubstr("第二句话"));
}

TEST_F(ReplayRunnerTest, ACancelWithoutMarkerTimesOutAndTheDebugLinesShowOnlyLengths) {
  ::setenv("EVAL_DEBUG", "1", 1);
  auto now = std::chrono::steady_clock::now();
  ReplayRunOptions options;
  // Each look at the clock is a second later: the 5 s pass without waiting.
  options.watch_clock.now = [now]() mutable { return now += std::chrono::seconds(1); };
  options.watch_clock.sleep = [](std::chrono::milliseconds) {};
  auto t = replay_case("cancel", {{when::Always{}, reply::Text{"进行中"}}}, {{StepKind::CancelDuringTurn, "慢慢做", {}}});
  ::testing::internal::CaptureStderr();
  auto run = prepare_eval_workspace(t, root.path(), {}, options);
  const std::string err = ::testing::internal::GetCapturedStderr();
  ::unsetenv("EVAL_DEBUG");
  ASSERT_TRUE(run) << run.error().message;
  EXPECT_THAT(err, HasSubstr("--- [cancel] marker timeout: " + (root.path() / "workspace" / "cancel-marker.txt").string()));
  EXPECT_THAT(err, HasSubstr("--- [cancel] 工具调用: []"));
  EXPECT_THAT(err, HasSubstr("---   pending: 0  plan_approved="));
  EXPECT_THAT(err, HasSubstr("---   金库 "));
}

TEST_F(ReplayRunnerTest, ExpectedFilesThatAreNotTextAreLeftOut) {
  auto t = replay_case("files", {{when::Always{}, reply::Text{"看过了"}}}, {{StepKind::UserMessage, "看看", {}}});
  t.setup_files = {{"ok.txt", "文本"}, {"bin.dat", std::string("\xff\xfe\x00", 3)}, {"gone.txt", "x"}};
  t.expected.written_files = {"bin.dat", "missing.txt"};
  t.expected.written_file_contains = {{"ok.txt", "文本"}, {"bin.dat", "x"}};
  t.steps.front().assertions = {{AssertionKind::FileNotWritten, "gone.txt", std::nullopt},
                                {AssertionKind::FileNotWritten, "never.txt", std::nullopt},
                                {AssertionKind::FileNotWritten, "gone.txt", std::nullopt}};
  auto run = prepare_eval_workspace(t, root.path());
  ASSERT_TRUE(run) << run.error().message;
  EXPECT_THAT(run->written_files, ElementsAre("ok.txt"));
  EXPECT_THAT(run->file_contents, ElementsAre(std::pair<const std::string, std::string>("ok.txt", "文本")));
  EXPECT_THAT(run->recorded_files, ElementsAre("gone.txt"));
}

TEST_F(ReplayRunnerTest, ExtraRootIsAuthorisedAndExpandedInReplies) {
  auto t = replay_case("extra", {{when::Always{}, reply::Text{"{{extra_root}}/out 已就绪"}}}, {{StepKind::UserMessage, "开始", {}}});
  t.config = nlohmann::json{{"eval_extra_authorized_root", true}};
  std::vector<std::string> roots;
  auto run = prepare_eval_workspace(t, root.path(), [&roots](config::AiConfig& c) {
    roots = c.authorized_roots;
  });
  ASSERT_TRUE(run) << run.error().message;
  const auto extra = (root.path() / "extra-auth").string();
  EXPECT_TRUE(std::filesystem::is_directory(extra));
  EXPECT_THAT(run->assistant_texts, ElementsAre(extra + "/out 已就绪"));
  EXPECT_EQ(roots.size(), 2u);
}

TEST_F(ReplayRunnerTest, PreparationAndSetUpFailuresCarryTheirTexts) {
  const auto with_agent = [] {
    auto t = replay_case("agent", {{when::Always{}, reply::Text{"x"}}}, {{StepKind::UserMessage, "x", {}}});
    t.agent = "no-such-agent";
    return t;
  };
  const auto escaping = [] {
    auto t = replay_case("escape", {{when::Always{}, reply::Text{"x"}}}, {});
    t.setup_files = {{"../evil.txt", "x"}};
    return t;
  };
  const auto rule_less = [] { return replay_case("rule-less", {}, {{StepKind::UserMessage, "x", {}}}); };
  const struct {
    const char* name;
    GoldenTrajectory t;
    std::string error;
  } cases[] = {
      {"an unknown agent", with_agent(), "内置 agent 应存在"},
      {"an escaping fixture", escaping(), "prepare eval workspace: fixture 路径不允许逃逸 workspace: ../evil.txt"},
      {"no rules and no tools", rule_less(), std::string(kReplayNeedsScript)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = prepare_eval_workspace(c.t, root.path());
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error().message, c.error);
  }
  EXPECT_FALSE(std::filesystem::exists(root.path() / "evil.txt"));
}

}  // namespace
}  // namespace zelt::eval_replay
