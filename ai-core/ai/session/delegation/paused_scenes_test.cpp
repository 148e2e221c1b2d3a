#include "ai/session/delegation/paused_scenes.hpp"

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ai/session/delegation/paused_scenes_testing.hpp"
#include "ai/session/session_testing.hpp"
#include "log/log.hpp"
#include "log/test_support.hpp"

namespace zelt::delegation {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using Kind = session::RoundGuardOutcome::Kind;
using session::testing::PauseServices;

class PausedScenesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    services_ = std::make_shared<PauseServices>();
    session_ = session::testing::session_with(services_);
    session_.conversation_id = "topic-1";
    session_.config.prompt_language = config::PromptLanguage::Zh;
    log::ensure_log_initialized();
    log_start_ = log::testing::read_file(log::current_log_path()).size();
  }
  std::string log_text() const { return log::testing::read_file(log::current_log_path()).substr(log_start_); }

  // A running delegation of `agent` under `key`, 5 rounds in, that wrote one file.
  ActiveDelegation& run(const std::string& key, const std::string& agent) {
    ActiveDelegation entry;
    entry.map_key = key;
    entry.agent_id = agent;
    entry.agent_name = agent + " 同学";
    entry.task = "整理模块";
    entry.tool_rounds = 5;
    entry.total_tool_calls = 9;
    entry.calls_at_resume_start = 4;
    entry.resume_count = 1;
    entry.mutable_messages().push_back(session::testing::assistant_writing("docs/a.md", "写好了 a.md"));
    return session_.active_delegations.insert_or_assign(key, std::move(entry)).first->second;
  }

 public:
  static base::WallClock fixed_clock() {
    return [] { return base::WallTime{} + std::chrono::hours(24 * 365 * 50); };
  }
  bool pause(std::string_view id) { return pause_delegation_for_user(session_, id, fixed_clock()); }
  bool verdict(std::string_view key, Kind kind, std::string text = "⚠️ 工具调用已达上限（40/40 次）") {
    return apply_round_stop_verdict(session_, key, "编码员", {kind, std::move(text)}, fixed_clock());
  }
  std::size_t save_count() const { return services_->saves.size(); }

 protected:

  std::shared_ptr<PauseServices> services_;
  session::Session session_;
  std::size_t log_start_ = 0;
};

TEST_F(PausedScenesTest, AnIdNamesItsKeyOrTheFirstKeyOfThatAgent) {
  run("agent-x:call_7", "agent-x");
  run("qa:1", "qa");
  const struct {
    std::string_view id;
    std::optional<std::string> key;
  } cases[] = {
      {"agent-x:call_7", "agent-x:call_7"},
      {"agent-x", "agent-x:call_7"},
      {"qa", "qa:1"},
      {"agent", std::nullopt},
      {"agent-x:", std::nullopt},
      {" agent-x", std::nullopt},
      {"agent-x ", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("id '{}'", c.id));
    EXPECT_EQ(resolve_active_delegation_key(session_, c.id), c.key);
  }
}

TEST_F(PausedScenesTest, TheUserPauseStoresTheSceneWithTheReportAndTheLocalisedStatus) {
  auto& running = run("coder:1", "coder");
  const SharedControlBlock control = running.control;
  session_.pending_tool_calls.push_back(session::testing::waiting_call("mine", std::nullopt));
  session_.pending_tool_calls.push_back(session::testing::waiting_call("sub", "coder:1"));

  ASSERT_TRUE(pause("coder"));
  EXPECT_TRUE(session_.active_delegations.empty());
  ASSERT_EQ(session_.pending_tool_calls.size(), 1u);
  EXPECT_EQ(session_.pending_tool_calls[0].call_id, "mine");
  EXPECT_FALSE(stop_requested(*control)) << "the user's pause leaves the stop flag alone";

  ASSERT_EQ(services_->attempts.size(), 1u);
  const auto& attempt = services_->attempts[0];
  EXPECT_EQ(attempt.key, "coder:1");
  EXPECT_EQ(attempt.end, DelegationEnd::PausedByUser);
  EXPECT_TRUE(attempt.result.starts_with("⏸ 委派已按用户请求暂停（5/32 轮）\n")) << attempt.result;
  EXPECT_THAT(attempt.result, HasSubstr("`coder:1`"));
  EXPECT_EQ(attempt.status, "委派 coder 同学 已暂停（用户请求，可续跑）");

  const auto& scene = session_.paused_delegations.at("coder:1");
  EXPECT_EQ(scene.stopped_reason, "用户请求暂停");
  EXPECT_EQ(scene.stopped_at, base::local_timestamp_at(fixed_clock()()));
  EXPECT_EQ(scene.written, (std::vector<std::string>{"docs/a.md"}));
  EXPECT_EQ(scene.last_reply, "写好了 a.md");
  EXPECT_EQ(scene.calls_at_resume_start, 4u);
  EXPECT_EQ(scene.resume_count, 1u);
  EXPECT_EQ(scene.delegation.total_tool_calls, 9u);
  EXPECT_EQ(services_->saves,
            (std::vector<std::pair<std::string, std::vector<std::string>>>{{"topic-1", {"coder:1"}}}));

  services_->attempts.clear();
  session_.config.prompt_language = config::PromptLanguage::En;
  run("qa:1", "qa");
  ASSERT_TRUE(pause("qa:1"));
  EXPECT_EQ(services_->attempts.at(0).status, "delegation qa 同学 paused (at your request; resumable)");
  EXPECT_TRUE(services_->attempts.at(0).result.starts_with("⏸ Delegation paused at the user's request (5/32 rounds)"));
}

TEST_F(PausedScenesTest, PausingAnIdThatNamesNoRunningDelegationChangesNothing) {
  run("coder:1", "coder");
  session_.pending_tool_calls.push_back(session::testing::waiting_call("sub", "coder:1"));
  for (std::string_view id : {"coder:9", "code", "qa"}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(pause(id));
    EXPECT_TRUE(session_.active_delegations.contains("coder:1"));
    EXPECT_EQ(session_.pending_tool_calls.size(), 1u);
    EXPECT_TRUE(session_.paused_delegations.empty());
    EXPECT_TRUE(services_->attempts.empty());
    EXPECT_EQ(save_count(), 0u);
  }
}

TEST_F(PausedScenesTest, EachAgentKeepsOnlyItsNewestScene) {
  // Both pause paths keep to the one rule.
  const struct {
    std::string_view path;
    std::function<bool(PausedScenesTest&, std::string_view)> stop;
  } paths[] = {
      {"user pause", [](PausedScenesTest& t, std::string_view key) { return t.pause(key); }},
      {"budget verdict", [](PausedScenesTest& t, std::string_view key) { return t.verdict(key, Kind::CallLimit); }},
  };
  for (const auto& path : paths) {
    SCOPED_TRACE(path.path);
    session_.paused_delegations.clear();
    run("A:1", "A");
    run("B:1", "B");
    ASSERT_TRUE(path.stop(*this, "A:1"));
    ASSERT_TRUE(path.stop(*this, "B:1"));
    const std::size_t before = log_text().size();
    run("A:2", "A");
    ASSERT_TRUE(path.stop(*this, "A:2"));
    EXPECT_FALSE(session_.paused_delegations.contains("A:1"));
    EXPECT_TRUE(session_.paused_delegations.contains("A:2"));
    EXPECT_TRUE(session_.paused_delegations.contains("B:1")) << "another agent's scene stays";
    EXPECT_THAT(log_text().substr(before), HasSubstr("暂停现场超出保留上限，丢弃 A 的旧现场"));

    // The same key stopped again replaces its own scene without the WARN line.
    const std::size_t again = log_text().size();
    run("A:2", "A").tool_rounds = 7;
    ASSERT_TRUE(path.stop(*this, "A:2"));
    EXPECT_EQ(session_.paused_delegations.size(), 2u);
    EXPECT_EQ(session_.paused_delegations.at("A:2").delegation.tool_rounds, 7u);
    EXPECT_THAT(log_text().substr(again), Not(HasSubstr("暂停现场超出保留上限")));
    EXPECT_EQ(services_->saves.back().second, (std::vector<std::string>{"A:2", "B:1"}));
  }
}

TEST_F(PausedScenesTest, TheReportShowsTheEffectiveRoundBudget) {
  const struct {
    std::size_t setting;
    std::uint64_t own_limit;
    std::uint64_t shown;
  } cases[] = {{8, 0, 32}, {2, 0, 3}, {0, 0, 3}, {4, 0, 4}, {50, 0, 50}, {8, 12, 12}, {2, 12, 12}};
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("max_tool_rounds {} own limit {}", c.setting, c.own_limit));
    services_->attempts.clear();
    session_.config.task.max_tool_rounds = c.setting;
    run("coder:1", "coder").max_tool_rounds = c.own_limit;
    ASSERT_TRUE(verdict("coder:1", Kind::RoundLimit));
    run("qa:1", "qa").max_tool_rounds = c.own_limit;
    ASSERT_TRUE(pause("qa:1"));
    ASSERT_EQ(services_->attempts.size(), 2u);
    EXPECT_THAT(services_->attempts[0].result, HasSubstr(fmt::format("停在工具轮次上限（5/{}）", c.shown)));
    EXPECT_THAT(services_->attempts[1].result, HasSubstr(fmt::format("已按用户请求暂停（5/{} 轮）", c.shown)));
  }
}

TEST_F(PausedScenesTest, TheScenesCheckpointIsTheTrimmedSummaryElseTheLastReply) {
  const struct {
    std::string name;
    std::string summary;
    std::string checkpoint;
  } cases[] = {
      {"empty", "", "写好了 a.md"},
      {"white space only", " \n\t\u3000 ", "写好了 a.md"},
      {"trimmed", "\n  已改好 a.md  \n", "已改好 a.md"},
      {"cut by characters", session::testing::repeated("摘", 2500), session::testing::repeated("摘", 2000)},
      {"trimmed before the cut", "   " + session::testing::repeated("要", 2001),
       session::testing::repeated("要", 2000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    run("coder:1", "coder").rolling_summary = c.summary;
    ASSERT_TRUE(pause("coder:1"));
    EXPECT_EQ(session_.paused_delegations.at("coder:1").checkpoint, c.checkpoint);
  }
}

TEST_F(PausedScenesTest, EachVerdictKindActsOnTheDelegation) {
  const std::string stop_text = "⚠️ 工具轮次已达上限（32/32 轮）";
  const struct {
    Kind kind;
    bool ended;
    std::size_t added_messages;  // to the sub-agent's list, while it still runs
    std::optional<DelegationEnd> end;
    bool scene;
  } cases[] = {
      {Kind::Continue, false, 0, std::nullopt, false},
      {Kind::Warn, false, 1, std::nullopt, false},
      {Kind::CallLimit, true, 0, DelegationEnd::StoppedByLimit, true},
      {Kind::RoundLimit, true, 0, DelegationEnd::StoppedByLimit, true},
      {Kind::Loop, true, 0, DelegationEnd::Failed, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("kind {}", static_cast<int>(c.kind)));
    session_.active_delegations.clear();
    session_.paused_delegations.clear();
    services_->attempts.clear();
    services_->saves.clear();
    session_.pending_tool_calls = {session::testing::waiting_call("sub", "coder:1")};
    run("coder:1", "coder");

    EXPECT_EQ(verdict("coder:1", c.kind, stop_text), c.ended);
    EXPECT_EQ(session_.active_delegations.contains("coder:1"), !c.ended);
    EXPECT_EQ(session_.pending_tool_calls.empty(), c.ended);
    EXPECT_EQ(session_.paused_delegations.contains("coder:1"), c.scene);
    EXPECT_EQ(save_count(), c.scene ? 1u : 0u);
    if (!c.ended) {
      const auto& messages = session_.active_delegations.at("coder:1").messages();
      ASSERT_EQ(messages.size(), 1u + c.added_messages);
      if (c.added_messages) {
        EXPECT_EQ(messages.back().role, "user");
      }
      EXPECT_TRUE(services_->attempts.empty());
      continue;
    }
    ASSERT_EQ(services_->attempts.size(), 1u);
    const auto& attempt = services_->attempts[0];
    EXPECT_EQ(attempt.end, *c.end);
    if (c.kind == Kind::Loop) {
      EXPECT_EQ(attempt.result, stop_text);
      EXPECT_EQ(attempt.status, "委派 编码员 失败（循环上限）");
    } else {
      EXPECT_TRUE(attempt.result.starts_with("⚠️ 委派未完成 · 停在工具轮次上限（5/32）\n")) << attempt.result;
      EXPECT_EQ(attempt.status, "委派 编码员 已暂停（工具预算用尽，可续跑）");
      const auto& scene = session_.paused_delegations.at("coder:1");
      EXPECT_EQ(scene.stopped_reason, stop_text);
      EXPECT_EQ(scene.last_reply, "写好了 a.md") << "the stop text is no reply of the sub-agent";
      const auto& kept = scene.delegation.messages();
      ASSERT_EQ(kept.size(), 2u);
      EXPECT_EQ(kept.back().role, "assistant");
      EXPECT_EQ(*kept.back().content_text(), stop_text);
    }
  }
}

TEST_F(PausedScenesTest, TheVerdictTextsFollowTheSessionLanguageButTheLoopText) {
  session_.config.prompt_language = config::PromptLanguage::En;
  run("coder:1", "coder");
  ASSERT_TRUE(verdict("coder:1", Kind::CallLimit));
  run("qa:1", "qa");
  ASSERT_TRUE(verdict("qa:1", Kind::Loop, "loop"));
  ASSERT_EQ(services_->attempts.size(), 2u);
  EXPECT_EQ(services_->attempts[0].status, "delegation 编码员 paused (tool budget exhausted; resumable)");
  EXPECT_EQ(services_->attempts[1].status, "委派 编码员 失败（循环上限）");
}

TEST_F(PausedScenesTest, AVerdictForAKeyNotRunningEndsNothingAndCountsAsGone) {
  run("coder:1", "coder");
  for (Kind kind : {Kind::Continue, Kind::Warn, Kind::CallLimit, Kind::Loop}) {
    SCOPED_TRACE(static_cast<int>(kind));
    EXPECT_TRUE(verdict("coder:2", kind));
    EXPECT_TRUE(verdict("coder", kind)) << "a verdict names its key exactly";
  }
  EXPECT_EQ(session_.active_delegations.at("coder:1").messages().size(), 1u);
  EXPECT_TRUE(services_->attempts.empty());
  EXPECT_TRUE(session_.paused_delegations.empty());
  EXPECT_EQ(save_count(), 0u);
}

TEST_F(PausedScenesTest, InterruptionCancelsEveryRunningDelegationWithoutScenes) {
  interrupt_delegation(session_, "删除话题");
  EXPECT_TRUE(services_->attempts.empty()) << "nothing runs: nothing happens";
  EXPECT_THAT(log_text(), Not(HasSubstr("打断终止委派")));

  const SharedControlBlock coder = run("coder:1", "coder").control;
  const SharedControlBlock qa = run("qa:1", "qa").control;
  session_.paused_delegations["old:1"].delegation.agent_id = "old";
  session_.pending_tool_calls = {session::testing::waiting_call("mine", std::nullopt),
                                 session::testing::waiting_call("a", "coder:1"),
                                 session::testing::waiting_call("b", "qa:1")};

  interrupt_delegation(session_, "用户感叹号打断");
  EXPECT_TRUE(session_.active_delegations.empty());
  EXPECT_TRUE(stop_requested(*coder));
  EXPECT_TRUE(stop_requested(*qa));
  ASSERT_EQ(session_.pending_tool_calls.size(), 1u);
  EXPECT_EQ(session_.pending_tool_calls[0].call_id, "mine");
  ASSERT_EQ(services_->attempts.size(), 2u);
  for (const auto& attempt : services_->attempts) {
    SCOPED_TRACE(attempt.key);
    EXPECT_EQ(attempt.end, DelegationEnd::CancelledAll);
    EXPECT_EQ(attempt.result, "用户感叹号打断");
    EXPECT_EQ(attempt.status, "委派已打断");
  }
  EXPECT_THAT(log_text(), HasSubstr("打断终止委派 coder: 用户感叹号打断"));
  EXPECT_THAT(log_text(), HasSubstr("打断终止委派 qa: 用户感叹号打断"));
  EXPECT_EQ(session_.paused_delegations.size(), 1u) << "interruption keeps no scene";
  EXPECT_EQ(save_count(), 0u);
}

TEST_F(PausedScenesTest, TheSessionsInterruptionIsTheDelegationCodes) {
  run("coder:1", "coder");
  session::services_of(session_).SessionServices::interrupt_delegation(session_, "用户远程打断");
  EXPECT_TRUE(session_.active_delegations.empty());
  ASSERT_EQ(services_->attempts.size(), 1u);
  EXPECT_EQ(services_->attempts[0].result, "用户远程打断");
}

TEST_F(PausedScenesTest, TheDrainRunsTheQueuedActionsInOrderAndPassesOnTheirReceipts) {
  std::vector<std::string> notices;
  const auto notice = [&](std::string text) { notices.push_back(std::move(text)); };
  drain_delegation_control_queue(session_, notice);
  EXPECT_TRUE(services_->controls.empty()) << "an empty queue runs nothing";

  auto& queue = *session_.delegation_control_queue;
  queue.entries = {{"pause", "coder", ""}, {"list", "", ""}, {"message", "qa", "先停一下"}};
  services_->control_receipt = [&](session::Session& session, const PauseServices::Control& control) {
    // An action queued while the drain runs waits for the next one.
    if (control.action == "pause") session.delegation_control_queue->entries.push_back({"resume", "coder", ""});
    return control.action == "list" ? std::string() : fmt::format("已{}", control.action);
  };
  drain_delegation_control_queue(session_, notice);
  EXPECT_EQ(services_->controls, (std::vector<PauseServices::Control>{
                                     {"pause", "coder", ""}, {"list", "", ""}, {"message", "qa", "先停一下"}}));
  EXPECT_EQ(notices, (std::vector<std::string>{"已pause", "已message"})) << "an empty receipt is dropped";
  EXPECT_THAT(log_text(), HasSubstr("控制回执: 已pause"));
  EXPECT_THAT(log_text(), HasSubstr("控制回执: 已message"));
  ASSERT_EQ(queue.entries.size(), 1u);

  // With no notice sink the receipt is only logged.
  drain_delegation_control_queue(session_);
  EXPECT_EQ(services_->controls.back().action, "resume");
  EXPECT_TRUE(queue.entries.empty());
  EXPECT_THAT(log_text(), HasSubstr("控制回执: 已resume"));
}

TEST_F(PausedScenesTest, AHolderThatFailsWithTheLockLeavesTheQueueUsable) {
  auto& queue = *session_.delegation_control_queue;
  try {
    std::lock_guard lock(queue.mu);
    queue.entries.push_back({"pause", "coder", ""});
    throw std::runtime_error("the holder failed");
  } catch (const std::runtime_error&) {
  }
  drain_delegation_control_queue(session_);
  EXPECT_EQ(services_->controls, (std::vector<PauseServices::Control>{{"pause", "coder", ""}}));
  EXPECT_TRUE(queue.entries.empty());
}

}  // namespace
}  // namespace zelt::delegation
