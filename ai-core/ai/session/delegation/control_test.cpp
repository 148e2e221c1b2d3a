#include "ai/session/delegation/control.hpp"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/session/delegation/paused_scenes.hpp"
#include "ai/session/delegation/paused_scenes_testing.hpp"
#include "ai/session/session_testing.hpp"
#include "ai/tasks/background_agents.hpp"

namespace zelt::delegation {
namespace {

using ::testing::HasSubstr;
using session::testing::add_running_delegation;
using session::testing::waiting_call;

// The ends of the attempts are recorded; everything else is the built-in road.
class ControlServices : public session::testing::RecordingServices {
 public:
  struct Attempt {
    std::string key;
    DelegationEnd end;
    std::string result;
  };
  std::vector<Attempt> attempts;
  std::vector<std::string> results;  // "{key} {call id} {text}"
  void run_delegation_attempt(session::Session&, const ActiveDelegation& run, DelegationEnd end,
                              std::string_view result, std::string_view) override {
    attempts.push_back({run.map_key, end, std::string(result)});
  }
  Result<void> save_paused_delegations(const session::Session&, std::string_view,
                                       const PausedDelegationTable&) override {
    return {};
  }
  void handle_delegation_tool_result(session::Session&, std::string_view key, std::string_view call_id,
                                     std::string_view, std::string_view text) override {
    results.push_back(fmt::format("{} {} {}", key, call_id, text));
  }
};

class DelegationControlTest : public ::testing::Test {
 protected:
  DelegationControlTest() { session.conversation_id = "topic-1"; }
  std::string control(std::string_view action, std::string_view target = "", std::string_view text = "") {
    return handle_delegation_control(session, action, target, text);
  }
  // A paused scene of `agent` under `key`, stopped at `at`, resumed `resumes` times.
  void add_paused(const std::string& key, const std::string& agent, std::string at, std::uint8_t resumes = 0) {
    PausedDelegation scene;
    scene.delegation.map_key = key;
    scene.delegation.agent_id = agent;
    scene.delegation.agent_name = agent + " 同学";
    scene.delegation.task = "整理模块";
    scene.delegation.total_tool_calls = 7;
    scene.delegation.tool_rounds = 4;
    scene.delegation.mutable_messages().push_back(chat::text_message("user", "整理模块"));
    scene.stopped_at = std::move(at);
    scene.checkpoint = "  已读完 src/  ";
    scene.calls_at_resume_start = 2;
    scene.resume_count = resumes;
    session.paused_delegations.insert_or_assign(key, std::move(scene));
  }

  std::shared_ptr<ControlServices> services = std::make_shared<ControlServices>();
  session::Session session = session::testing::session_with(services);
};

// The list shows the delegations that exist: the running ones and the paused scenes.
TEST_F(DelegationControlTest, TheListShowsTheRunningAndThePausedDelegations) {
  EXPECT_EQ(control("list"), "{\n  \"active\": [],\n  \"paused\": []\n}");
  add_running_delegation(session, "coder:1", "coder");
  add_paused("qa:2", "qa", "2026-01-02 10:00:00");
  const auto listed = nlohmann::json::parse(control("  LIST "));
  ASSERT_EQ(listed.at("active").size(), 1u);
  EXPECT_EQ(listed.at("active")[0], active_delegation_view("coder:1", session.active_delegations.at("coder:1")));
  ASSERT_EQ(listed.at("paused").size(), 1u);
  EXPECT_EQ(listed.at("paused")[0].at("delegation_id"), "qa:2");
}

// Pause takes the delegation out of the running ones into a scene; resume brings it back with a
// fresh run budget, a resume note and a new stop flag, and the list follows both.
TEST_F(DelegationControlTest, PauseThenResumeMovesTheDelegationAndTheListFollows) {
  auto& running = add_running_delegation(session, "coder:1", "coder");
  request_stop(*running.control);
  EXPECT_EQ(control("pause", " coder "), "已暂停委派 `coder`，可续跑。");
  EXPECT_TRUE(session.active_delegations.empty());
  ASSERT_TRUE(session.paused_delegations.contains("coder:1"));
  EXPECT_EQ(nlohmann::json::parse(control("list")).at("paused")[0].at("delegation_id"), "coder:1");

  const std::string resumed = control("resume", "`coder:1`...", "先补测试");
  EXPECT_THAT(resumed, HasSubstr("▶️ 已续跑委派 `coder:1`（第 2/3 次，预算重置）。检查点："));
  ASSERT_TRUE(session.active_delegations.contains("coder:1"));
  EXPECT_TRUE(session.paused_delegations.empty());
  const ActiveDelegation& back = session.active_delegations.at("coder:1");
  EXPECT_EQ(back.resume_count, 2u);
  EXPECT_EQ(back.tool_rounds, 0u);
  EXPECT_EQ(back.calls_at_resume_start, back.total_tool_calls);
  EXPECT_FALSE(stop_requested(*back.control));
  EXPECT_EQ(back.messages().back().role, "user");
  EXPECT_THAT(*back.messages().back().content_text(), HasSubstr("先补测试"));
  EXPECT_TRUE(session.parked.delegation_resume_pending);
  EXPECT_TRUE(session.running_members->contains("coder"));
  const auto agents = tasks::read_background_agents(*session.delegation_registry);
  ASSERT_EQ(agents.size(), 1u);
  EXPECT_EQ(agents[0].key, "coder:1");
  EXPECT_EQ(nlohmann::json::parse(control("list")).at("active")[0].at("delegation_id"), "coder:1");
}

TEST_F(DelegationControlTest, AResumeThatCannotRunSaysWhyAndChangesNothing) {
  add_paused("coder:1", "coder", "2026-01-02 10:00:00");
  add_paused("coder:2", "coder", "2026-01-03 10:00:00");
  add_paused("tester:9", "tester", "2026-01-03 10:00:00", 3);
  add_paused("qa:1", "qa", "2026-01-01 10:00:00");
  add_running_delegation(session, "qa:7", "qa");
  const struct {
    const char* id;
    std::string reply;
  } cases[] = {
      {" `` ", "❌ resume 需要 delegation_id（agent_id 或 map_key）"},
      {"coder", "❌ 续跑 ID `coder` 有 2 个候选，请用完整 delegation_id：coder:1 / coder:2"},
      {"nobody", "❌ 没有可续跑的暂停委派 `nobody`：用 list 查看暂停委派的 delegation_id。"},
      {"qa:1", "❌ Agent `qa` 当前已有活跃委派，等它收尾后再续跑"},
      {"tester:9",
       "❌ 续跑次数已达上限（3 次）：`tester:9`。可改用 ① 重新委派（`delegate`，任务里带上已做部分）② 自己接手 —— "
       "连续续跑不能替代换方法。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(control("resume", c.id), c.reply);
    EXPECT_EQ(session.paused_delegations.size(), 4u);
    EXPECT_EQ(session.active_delegations.size(), 1u);
  }
  // By the agent's display name: its latest scene.
  session.paused_delegations.erase("coder:1");
  add_paused("coder-a", "coder", "2026-01-04 10:00:00");
  session.paused_delegations.at("coder-a").delegation.agent_name = "编码员";
  session.paused_delegations.at("coder:2").delegation.agent_name = "编码员";
  EXPECT_THAT(control("resume", "编码员"), HasSubstr("`coder-a`"));
}

// By the agent id alone: its one scene under a key prefix, else the scene it stopped last; a
// scene resumed twice resumes as attempt 3.
TEST_F(DelegationControlTest, AnAgentIdResumesItsLatestSceneUpToTheThirdAttempt) {
  add_paused("coder:2", "coder", "2026-01-02 10:00:00", 2);
  EXPECT_THAT(control("resume", "coder"), HasSubstr("`coder:2`（第 3/3 次"));
  session.active_delegations.clear();
  add_paused("jan-2", "coder", "2026-01-02 10:00:00");
  add_paused("jan-3", "coder", "2026-01-03 10:00:00");
  EXPECT_THAT(control("resume", "coder"), HasSubstr("`jan-3`（第 1/3 次"));
  EXPECT_TRUE(session.paused_delegations.contains("jan-2"));
}

// Calls of the parent itself never expire: with only those waiting the deadline is cleared.
TEST_F(DelegationControlTest, CallsWithoutADelegationNeverExpire) {
  const auto t0 = std::chrono::steady_clock::time_point(std::chrono::seconds(1000));
  session.config.task.remote_confirm_timeout_secs = 60;
  session.pending_tool_calls = {waiting_call("mine", std::nullopt)};
  session.parked.delegation_confirm_deadline = t0;
  EXPECT_FALSE(expire_delegated_confirmations(session, t0 + std::chrono::hours(1)));
  EXPECT_FALSE(session.parked.delegation_confirm_deadline);
  EXPECT_EQ(session.pending_tool_calls.size(), 1u);
}

TEST_F(DelegationControlTest, StopEndsTheDelegationWithItsWaitingCalls) {
  const SharedControlBlock block = add_running_delegation(session, "coder:1", "coder").control;
  session.pending_tool_calls = {waiting_call("mine", std::nullopt), waiting_call("a", "coder:1")};
  EXPECT_EQ(control("stop"), "stop 需要 delegation_id");
  EXPECT_EQ(control("abort", "qa"), "没有运行中的委派 `qa`（可能已结束）。");
  EXPECT_EQ(control("stop", "coder"), "已请求停止委派 `coder`。");
  EXPECT_TRUE(session.active_delegations.empty());
  EXPECT_TRUE(stop_requested(*block));
  ASSERT_EQ(session.pending_tool_calls.size(), 1u);
  EXPECT_EQ(session.pending_tool_calls[0].call_id, "mine");
  ASSERT_EQ(services->attempts.size(), 1u);
  EXPECT_EQ(services->attempts[0].end, DelegationEnd::Aborted);
  EXPECT_EQ(services->attempts[0].result, "用户手动停止");
}

TEST_F(DelegationControlTest, SteerPauseAllAndUnknownActions) {
  EXPECT_EQ(control("pause_all"), "当前没有运行中的委派。");
  add_running_delegation(session, "coder:1", "coder");
  add_running_delegation(session, "qa:1", "qa");
  const struct {
    const char* action;
    const char* target;
    const char* text;
    std::string reply;
  } cases[] = {
      {"steer", "", "x", "❌ steer 需要 delegation_id"},
      {"steer", "coder", " ", "❌ steer 需要 message"},
      {"steer", "nobody", "x", "没有运行中的委派 `nobody`，纠偏未注入。"},
      {"steer", " coder ", " 只改 README ", "已向委派 `coder:1` 注入纠偏。"},
      {"halt", "", "", "未知的委派控制动作：halt（可用 list、steer、stop、pause、resume、pause_all、resume_all）"},
      {"pause", "", "", "pause 需要 delegation_id"},
      {"Pause_All", "", "", "已暂停 2 个委派，可续跑。"},
      {"resume_all", "", "", "已续跑 2 个委派。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    EXPECT_EQ(control(c.action, c.target, c.text), c.reply);
  }
  EXPECT_THAT(*session.active_delegations.at("coder:1").messages()[1].content_text(),
              HasSubstr("（主 Agent 纠偏）\n只改 README"));
  EXPECT_EQ(control("resume_all"), "没有可续跑的暂停委派。");
}

TEST_F(DelegationControlTest, ResumeAllListsAtMostThreeFailures) {
  for (int i = 0; i < 5; ++i) add_paused(fmt::format("a{}:1", i), fmt::format("a{}", i), "2026-01-01 10:00:00", 3);
  const std::string reply = control("resume_all");
  EXPECT_TRUE(reply.starts_with("已续跑 0 个委派。；5 个续跑失败：a0:1: 续跑次数已达上限")) << reply;
  EXPECT_THAT(reply, HasSubstr(" / a2:1: 续跑次数已达上限"));
  EXPECT_THAT(reply, ::testing::Not(HasSubstr("a3:1")));
  EXPECT_TRUE(reply.ends_with(" …")) << reply;
}

TEST_F(DelegationControlTest, DelegatedCallsWaitingPastTheTimeOutAreRejectedAndTheirDelegationEnds) {
  const auto t0 = std::chrono::steady_clock::time_point(std::chrono::seconds(1000));
  add_running_delegation(session, "coder:1", "coder");
  add_running_delegation(session, "qa:1", "qa");
  session.pending_tool_calls = {waiting_call("mine", std::nullopt), waiting_call("a", "coder:1"),
                                waiting_call("b", "coder:1")};
  // No time-out configured: nothing ever expires.
  EXPECT_FALSE(expire_delegated_confirmations(session, t0));
  EXPECT_FALSE(expire_delegated_confirmations(session, t0 + std::chrono::hours(1)));
  session.config.task.remote_confirm_timeout_secs = 60;
  session.parked.delegation_confirm_deadline.reset();
  EXPECT_FALSE(expire_delegated_confirmations(session, t0));
  EXPECT_EQ(session.parked.delegation_confirm_deadline, t0 + std::chrono::seconds(60));
  EXPECT_FALSE(expire_delegated_confirmations(session, t0 + std::chrono::seconds(59)));
  EXPECT_TRUE(expire_delegated_confirmations(session, t0 + std::chrono::seconds(60)));
  // The first waiting call gets the text; terminating its delegation takes the second along.
  EXPECT_EQ(services->results, std::vector<std::string>{"coder:1 a 委派工具确认超时（60s）"});
  ASSERT_EQ(session.pending_tool_calls.size(), 1u);
  EXPECT_EQ(session.pending_tool_calls[0].call_id, "mine");
  ASSERT_EQ(services->attempts.size(), 1u);
  EXPECT_EQ(services->attempts[0].result, "委派工具 `shell` 确认超时");
  EXPECT_FALSE(session.parked.delegation_confirm_deadline);
  EXPECT_TRUE(session.parked.delegation_resume_pending);
  EXPECT_TRUE(session.active_delegations.contains("qa:1"));
}

TEST(DelegationControlIds, IdsAreCleanedAndMatchedByKeyPrefix) {
  const struct {
    const char* raw;
    const char* clean;
  } ids[] = {{" `coder:7`... ", "coder:7"}, {"\"coder\"", "coder"}, {"coder:7…", "coder:7"},
             {"coder**", "coder"},          {"...", ""},              {"", ""}};
  for (const auto& c : ids) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(normalize_delegation_id(c.raw), c.clean);
  }
  EXPECT_TRUE(matches_key_prefix("coder:7", "coder"));
  EXPECT_FALSE(matches_key_prefix("coderx:7", "coder"));
  EXPECT_TRUE(matches_key_prefix("team:coder:7", "team:coder"));
  EXPECT_FALSE(matches_key_prefix("coder7", "coder7x"));
}

// The session's driver answers a DelegationControl command with the control's reply.
TEST(DelegationControlRoad, TheDriverAnswersTheControlCommandWithTheDelegationsThatExist) {
  auto session = session::testing::session_with(std::make_shared<session::testing::RecordingServices>());
  add_running_delegation(session, "coder:1", "coder");
  auto run = session::testing::run_driver(std::move(session),
                                          session::testing::commands_of(session::DelegationControl{"list", "", ""}));
  std::optional<std::string> listed;
  for (const auto& event : run.events)
    if (const auto* status = std::get_if<session::Status>(&event)) listed = status->text;
  ASSERT_TRUE(listed);
  EXPECT_EQ(nlohmann::json::parse(*listed).at("active")[0].at("delegation_id"), "coder:1");
}

}  // namespace
}  // namespace zelt::delegation
