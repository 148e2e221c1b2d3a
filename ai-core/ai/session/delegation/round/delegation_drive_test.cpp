#include "ai/session/delegation/round/delegation_drive.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ai/session/delegation/end_testing.hpp"
#include "ai/session/delegation/round/round_testing.hpp"
#include "ai/session/provider_testing.hpp"
#include "ai/session/tool_exec/tool_batch.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::delegation {
namespace {

using http::testing::ScriptedHttpServer;
using http::testing::ScriptedResponse;
using json = nlohmann::json;

using testing::answer_body;
using testing::text_answer;

TEST(DelegationDrive, TheRoundCapFollowsTheDefaultLimitAndTheWorkflow) {
  const struct {
    std::uint64_t max_tool_rounds;
    bool workflow;
    std::uint64_t cap;
  } cases[] = {{8, false, 128}, {2, false, 12}, {2, true, 64}, {20, true, 80}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.max_tool_rounds);
    config::AgentTaskSettings settings;
    settings.max_tool_rounds = c.max_tool_rounds;
    EXPECT_EQ(drive_round_cap(settings, c.workflow), c.cap);
  }
}

TEST(DelegationDrive, ADelegationIsRunnableWhileNotStoppedAndBelowItsLimits) {
  config::AgentTaskSettings settings;
  settings.max_tool_rounds = 2;  // a default limit of 3
  const struct {
    const char* name;
    bool stopped;
    std::uint64_t rounds, own_limit, calls;
    bool runnable;
  } cases[] = {
      {"fresh", false, 0, 0, 0, true},
      {"stopped", true, 0, 0, 0, false},
      {"at the default limit", false, 3, 0, 0, false},
      {"below its own limit", false, 3, 5, 0, true},
      {"calls used up", false, 0, 0, 10, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ActiveDelegation d;
    if (c.stopped) request_stop(*d.control);
    d.tool_rounds = c.rounds;
    d.max_tool_rounds = c.own_limit;
    d.total_tool_calls = c.calls;
    d.max_tool_calls = 10;
    EXPECT_EQ(delegation_runnable(d, settings), c.runnable);
  }
}

class DelegationDriveTest : public testing::DelegationEndTest {
 protected:
  void SetUp() override {
    DelegationEndTest::SetUp();
    session.config = session::testing::loopback_config(server);
    session.config.prompt_language = config::PromptLanguage::Zh;
    session.config.max_tier = tools::ToolTier::Extended;
    session.config.api_profiles[0].context_window_tokens = 200000;
    session.config.memory.enabled = false;
    session.config.task.parallel_delegation = false;
    session.config.project_root = project.path().string();
    options.request.transport = session::testing::direct_transport();
    options.request.in_background_task = [] { return false; };
    auto d = delegation("coder#1", "coder", "修改 config.toml 的端口");
    d.max_tool_calls = 20;
    d.mutable_messages().push_back(chat::text_message("user", "修改 config.toml 的端口"));
    session.active_delegations.emplace("coder#1", std::move(d));
  }
  void drive() { start_delegations(session, session::session_tool_context(session), options); }

  zelt::testing::ScopedTempDir project;
  ScriptedHttpServer server;
  RoundRequestOptions options;
};

// A claim without evidence gets a guard message; the next round's answer ends the delegation,
// and the drive stops with it.
TEST_F(DelegationDriveTest, RoundsRunUntilNoDelegationIsLeft) {
  server.push(ScriptedResponse::json(200, text_answer("已完成")));
  server.push(ScriptedResponse::json(200, text_answer("端口已在 config.toml 中改为 9090，原因如上所述，无需其他改动。")));
  drive();
  EXPECT_TRUE(session.active_delegations.empty());
  EXPECT_EQ(server.requests().size(), 2u);
  ASSERT_EQ(session.delegations.size(), 1u);
  EXPECT_EQ(log_count("📤 委派进行中… 第 2 轮 · 1 个活跃"), 1u);
  // The result is in the parent's messages that the model is asked with next: the turn does not
  // go on once more for "all delegations done".
  EXPECT_FALSE(session.delegation_results_ready);
  EXPECT_FALSE(session.delegation_any_failed);
}

// A result whose parent tool message is not there yet waits in the delivery queue: the flag
// stays, so that the turn goes on once the result has been delivered.
TEST_F(DelegationDriveTest, AResultStillQueuedKeepsTheResultsReadyFlag) {
  session.active_delegations.at("coder#1").parent_tool_call_id = "call_missing";
  server.push(ScriptedResponse::json(200, text_answer("端口已在 config.toml 中改为 9090，原因如上所述，无需其他改动。")));
  drive();
  EXPECT_TRUE(session.active_delegations.empty());
  EXPECT_EQ(session.pending_delegation_deliveries.size(), 1u);
  EXPECT_TRUE(session.delegation_results_ready);
}

TEST_F(DelegationDriveTest, ACallWaitingForTheUserEndsTheDrive) {
  session.config.task.delegation_auto_write_tools = false;
  const std::string args = json{{"path", (project.path() / "config.toml").string()}, {"content", "port=9090"}}.dump();
  server.push(ScriptedResponse::json(
      200, answer_body({{"role", "assistant"},
                   {"content", ""},
                   {"tool_calls", {{{"id", "c1"}, {"type", "function"}, {"function", {{"name", "write_file"}, {"arguments", args}}}}}}})));
  drive();
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(session.pending_tool_calls.size(), 1u);
  EXPECT_TRUE(session.active_delegations.contains("coder#1"));
  // With the call still waiting, a later drive runs no round.
  drive();
  EXPECT_EQ(server.requests().size(), 1u);
}

// No drive outside the turn in this build: with the setting on (its default) the turn still runs
// the delegation to its end, so the delegation the model was told about does run.
TEST_F(DelegationDriveTest, WithParallelDelegationOnTheTurnStillDrivesItsDelegations) {
  session.config.task.parallel_delegation = true;
  server.push(ScriptedResponse::json(200, text_answer("端口已在 config.toml 中改为 9090，原因如上所述，无需其他改动。")));
  drive();
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_TRUE(session.active_delegations.empty());
  ASSERT_EQ(session.delegations.size(), 1u);
}

}  // namespace
}  // namespace zelt::delegation
