#include "ai/session/delegation/round/delegation_drive.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ai/session/delegation/end_testing.hpp"
#include "ai/session/delegation/round/round_testing.hpp"
#include "ai/session/provider_testing.hpp"
#include "ai/session/tool_exec/tool_batch.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "ai/session/delegation/paused_scenes_testing.hpp"
#include "base/testing/file_text.hpp"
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

// With the setting on (its default) the turn leaves its delegations alone, mailbox and all; the
// drive outside the turn runs them while the delegation-pending flag is set, and passes the
// mailbox's steering on.
TEST_F(DelegationDriveTest, WithParallelDelegationOnTheBackgroundDriveRunsTheDelegations) {
  session.config.task.parallel_delegation = true;
  session.delegation_steering->entries.push_back({"只改端口", std::nullopt});
  server.push(ScriptedResponse::json(200, text_answer("端口已在 config.toml 中改为 9090，原因如上所述，无需其他改动。")));
  drive();
  EXPECT_EQ(server.requests().size(), 0u);
  EXPECT_TRUE(session.active_delegations.contains("coder#1"));
  EXPECT_EQ(session.delegation_steering->entries.size(), 1u) << "the mailbox is untouched";

  EXPECT_EQ(run_background_delegations(session, TerminalWaitHost{}, {}, options), 0u) << "nothing pending";
  EXPECT_EQ(server.requests().size(), 0u);

  session.parked.delegation_resume_pending = true;
  std::size_t iterations = 0;
  EXPECT_EQ(run_background_delegations(session, TerminalWaitHost{}, {.each_iteration = [&] { ++iterations; }, .notice = {}}, options),
            1u);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(iterations, 1u);
  EXPECT_NE(server.requests()[0].body.find("（主线纠偏：只改端口。请立即按此调整，勿重复此前做法。）"), std::string::npos);
  EXPECT_TRUE(session.delegation_steering->entries.empty());
  EXPECT_TRUE(session.active_delegations.empty());
  ASSERT_EQ(session.delegations.size(), 1u);
  EXPECT_FALSE(session.parked.delegation_resume_pending);
}

// A delegated call waiting for the user: the background pass runs no round and clears the flag.
TEST_F(DelegationDriveTest, ABackgroundPassWithACallWaitingRunsNoRound) {
  session.pending_tool_calls.push_back(session::testing::waiting_call("c1", "coder#1"));
  session.parked.delegation_resume_pending = true;
  EXPECT_EQ(run_background_delegations(session, TerminalWaitHost{}, {}, options), 1u);
  EXPECT_EQ(server.requests().size(), 0u);
  EXPECT_FALSE(session.parked.delegation_resume_pending);
  EXPECT_TRUE(session.active_delegations.contains("coder#1"));
}

// A delegated call that starts waiting only after the running members were published: no round,
// and the delegation-pending flag is cleared.
class DriveWaitingServices : public session::SessionServices {
 public:
  int checks = 0;
  void expire_delegated_confirmations(session::Session& session) override {
    if (++checks == 2) session.pending_tool_calls.push_back(session::testing::waiting_call("c9", "coder#1"));
  }
};

TEST_F(DelegationDriveTest, ACallFoundWaitingAfterThePublicationClearsThePendingFlag) {
  auto services = std::make_shared<DriveWaitingServices>();
  session.services = services;
  session.parked.delegation_resume_pending = true;
  drive();
  EXPECT_EQ(services->checks, 2);
  EXPECT_EQ(server.requests().size(), 0u);
  EXPECT_FALSE(session.parked.delegation_resume_pending);
  EXPECT_TRUE(session.running_members->contains("coder"));
}

// One untargeted item and three running delegations: three messages, one item counted.
TEST_F(DelegationDriveTest, OneUntargetedItemReachesEveryDelegation) {
  for (const char* agent : {"qa", "docs"}) {
    auto d = delegation(std::string(agent) + "#1", agent, "修改 config.toml 的端口");
    d.max_tool_calls = 20;
    session.active_delegations.emplace(d.map_key, std::move(d));
  }
  session.delegation_steering->entries = {{"用 yarn", std::nullopt}};
  for (int i = 0; i < 3; ++i)
    server.push(ScriptedResponse::json(200, text_answer("端口已在 config.toml 中改为 9090，原因如上所述，无需其他改动。")));
  drive();
  EXPECT_EQ(log_count("🛟 主线纠偏已注入 1 条"), 1u);
  ASSERT_GE(server.requests().size(), 3u);
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_NE(server.requests()[i].body.find("（主线纠偏：用 yarn。请立即按此调整，勿重复此前做法。）"), std::string::npos);
}

// Every mailbox item is taken: an untargeted one reaches every sub-agent, a targeted one only its
// agent (as the user's words), one for an agent that runs nothing is lost; the log counts items.
TEST_F(DelegationDriveTest, MailboxSteeringReachesTheDelegationsItNames) {
  for (const char* agent : {"qa", "docs"}) {
    auto d = delegation(std::string(agent) + "#1", agent, "修改 config.toml 的端口");
    d.max_tool_calls = 20;
    d.mutable_messages().push_back(chat::text_message("user", "修改 config.toml 的端口"));
    session.active_delegations.emplace(d.map_key, std::move(d));
  }
  session.delegation_steering->entries = {
      {"用 yarn", std::nullopt}, {"先回我", std::string("qa")}, {"幽灵", std::string("ghost")}};
  for (int i = 0; i < 3; ++i)
    server.push(ScriptedResponse::json(200, text_answer("端口已在 config.toml 中改为 9090，原因如上所述，无需其他改动。")));
  drive();
  EXPECT_EQ(log_count("🛟 主线纠偏已注入 3 条"), 1u);
  EXPECT_TRUE(session.delegation_steering->entries.empty());
  ASSERT_GE(server.requests().size(), 3u);
  std::size_t corrected = 0, addressed = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    const std::string& body = server.requests()[i].body;
    if (body.find("（主线纠偏：用 yarn。") != std::string::npos) ++corrected;
    if (body.find("（用户对你说：先回我。请先直接回应这条消息") != std::string::npos) ++addressed;
    EXPECT_EQ(body.find("幽灵"), std::string::npos);
  }
  EXPECT_EQ(corrected, 3u);
  EXPECT_EQ(addressed, 1u);
}

// A sub-agent whose list of call fingerprints no longer grows is reported to the parent (not to
// the sub-agent) at the third iteration that finds it unchanged, and only once per drive.
TEST_F(DelegationDriveTest, ASubAgentRepeatingItselfIsReportedToTheParentOnce) {
  auto& run = session.active_delegations.at("coder#1");
  for (std::size_t i = 0; i < kMaxRecentFingerprints; ++i) run.recent_fingerprints.push_back(fmt::format("f{}", i));
  run.total_tool_calls = 1;
  for (int i = 0; i < 3; ++i) {
    const std::string path = (project.path() / fmt::format("f{}.txt", i)).string();
    zelt::testing::write_file(path, fmt::format("内容 {}", i));
    const std::string args = json{{"path", path}}.dump();
    server.push(ScriptedResponse::json(
        200, answer_body({{"role", "assistant"},
                          {"content", ""},
                          {"tool_calls",
                           {{{"id", fmt::format("r{}", i)},
                             {"type", "function"},
                             {"function", {{"name", "read_file"}, {"arguments", args}}}}}}})));
  }
  server.push(ScriptedResponse::json(200, text_answer("端口已在 config.toml 中改为 9090，原因如上所述，无需其他改动。")));
  drive();
  EXPECT_EQ(server.requests().size(), 4u);
  const std::string warning = "⚠️ 子 Agent「coder-name」疑似陷入循环（连续 3 轮工具调用全部重复），可纠偏或建议中止";
  std::size_t told = 0;
  for (const auto& message : session.history())
    if (message.role == "user" && text_of(message) == fmt::format("（系统提示：{}。请向用户说明并决定纠偏或中止该委派。）", warning))
      ++told;
  EXPECT_EQ(told, 1u);
  EXPECT_EQ(log_count(warning), 1u);
  for (const auto& request : server.requests()) EXPECT_EQ(request.body.find("疑似陷入循环"), std::string::npos);
}

// The session driver drives delegations with work to do between its commands: a stopped one
// ends there without a turn.
TEST(DelegationDriveRoad, TheSessionDriverDrivesPendingDelegationsBetweenCommands) {
  auto session = session::testing::session_with(std::make_shared<session::testing::RecordingServices>());
  request_stop(*session::testing::add_running_delegation(session, "coder:1", "coder").control);
  session.parked.delegation_resume_pending = true;
  auto driven = session::testing::run_driver(std::move(session), {});
  ASSERT_TRUE(driven.session);
  EXPECT_TRUE(driven.session->active_delegations.empty());
  EXPECT_FALSE(driven.session->parked.delegation_resume_pending);
}

}  // namespace
}  // namespace zelt::delegation
