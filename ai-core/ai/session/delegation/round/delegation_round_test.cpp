#include "ai/session/delegation/round/delegation_round.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/session/delegation/end_testing.hpp"
#include "ai/session/delegation/round/round_testing.hpp"
#include "ai/session/provider_testing.hpp"
#include "ai/session/session_services.hpp"
#include "ai/session/tool_exec/tool_batch.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::delegation {
namespace {

using http::testing::ScriptedHttpServer;
using http::testing::ScriptedResponse;
using json = nlohmann::json;

using testing::text_answer;
using testing::usage_of;

std::string call_answer(std::string_view id, std::string_view tool, std::string_view arguments) {
  return json{{"choices",
               {{{"index", 0},
                 {"message",
                  {{"role", "assistant"},
                   {"content", ""},
                   {"tool_calls",
                    {{{"id", std::string(id)},
                      {"type", "function"},
                      {"function", {{"name", std::string(tool)}, {"arguments", std::string(arguments)}}}}}}}},
                 {"finish_reason", "tool_calls"}}}},
              {"usage", usage_of(11, 4)}}
      .dump();
}

// The organisation seam as the round reaches it: the organisation of the session's agent, and
// the tokens of every usage recorded for an organisation.
struct OrgServices : session::SessionServices {
  std::optional<std::string> agent_org;
  std::vector<std::string> recorded;  // "{organisation named, else "own"} {tokens}"
  std::vector<bool> names_as_given;  // the flag, each time the round asked for the agent's org
  std::optional<std::string> find_orgs_of_agent(session::Session&, std::string_view, std::string_view agent) override {
    names_as_given.push_back(tool_names_taken_as_given());
    return agent == "assistant" ? agent_org : std::nullopt;
  }
  Result<void> record_org_usage(session::Session&, std::optional<std::string_view> org_id, std::uint32_t tokens,
                                double) override {
    recorded.push_back(fmt::format("{} {}", org_id.value_or("own"), tokens));
    return {};
  }
  // The user's queued controls: a pause takes the delegation out before its request.
  std::vector<std::string> controls;
  std::string handle_delegation_control(session::Session& session, std::string_view action, std::string_view target,
                                        std::string_view) override {
    controls.push_back(fmt::format("{} {}", action, target));
    if (action == "pause") session.active_delegations.erase(std::string(target));
    return "已暂停";
  }
};

class DelegationRoundTest : public testing::DelegationEndTest {
 protected:
  void SetUp() override {
    DelegationEndTest::SetUp();
    use_model(server);
    session.agent_id = "assistant";
    session.services = services;
    options.request.transport = session::testing::direct_transport();
    options.request.in_background_task = [] { return false; };
  }

  void use_model(const ScriptedHttpServer& model) {
    session.config = session::testing::loopback_config(model);
    session.config.prompt_language = config::PromptLanguage::Zh;
    session.config.max_tier = tools::ToolTier::Extended;
    session.config.api_profiles[0].context_window_tokens = 200000;
    session.config.memory.enabled = false;
    session.config.task.delegation.api_timeout_secs = 30;
  }

  // A running delegation whose sub-agent was asked to explain something (no action verb, so a
  // plain answer completes it).
  ActiveDelegation& add(const std::string& key, std::string agent_id) {
    auto d = delegation(key, std::move(agent_id), "说明端口的含义");
    d.max_tool_calls = 20;
    d.mutable_messages().push_back(chat::text_message("user", "说明端口的含义"));
    return session.active_delegations.insert_or_assign(key, std::move(d)).first->second;
  }

  void round() { run_delegation_round(session, session::session_tool_context(session), TerminalWaitHost{}, options); }

  // "{agent} {stop reason}: {reply}" of the finished attempts, in the order they ended.
  std::vector<std::string> ended() const {
    std::vector<std::string> out;
    for (const auto& r : session.delegations) out.push_back(r.agent_id + " " + r.stop_reason + ": " + r.reply);
    return out;
  }

  ScriptedHttpServer server;
  std::shared_ptr<OrgServices> services = std::make_shared<OrgServices>();
  RoundRequestOptions options;
};

// The later delegation's model answers first (the earlier one's request waits for it): the
// replies are handled, and the delegations end, in that order.
TEST_F(DelegationRoundTest, RepliesAreHandledInTheOrderTheyArrive) {
  add("first#1", "first");
  add("second#1", "second");
  server.push(ScriptedResponse::json(200, text_answer("第二位：端口是服务的入口。")));
  server.push(ScriptedResponse::json(200, text_answer("第一位：端口是监听的编号。")));
  testing::hold_back_until_a_reply_is_in(options, "first");

  round();
  EXPECT_EQ(ended(), (std::vector<std::string>{"second completed: 第二位：端口是服务的入口。",
                                               "first completed: 第一位：端口是监听的编号。"}));
  EXPECT_TRUE(session.active_delegations.empty());
  EXPECT_EQ(log_count("并行执行 2 个委派"), 1u);
}

// The user stops the delegation while its model answers with a write: the delegation ends
// aborted, and the call neither runs nor waits for the user.
TEST_F(DelegationRoundTest, AReplyAfterTheUsersStopEndsAbortedAndRunsNoneOfItsCalls) {
  zelt::testing::ScopedTempDir project;
  session.config.project_root = project.path().string();
  session.config.permissions.file.write = true;
  session.config.task.delegation_auto_write_tools = true;
  const auto control = add("coder#1", "coder").control;
  const std::string target = (project.path() / "out.txt").string();
  server.push(ScriptedResponse::json(200, call_answer("call_1", "write_file",
                                                      json{{"path", target}, {"content", "x"}}.dump())));
  // The user's stop lands while the answer is on its way.
  options.request.complete = testing::provider_completion(options.request.transport, {},
                                                          [control](std::string_view) { request_stop(*control); });

  round();
  EXPECT_EQ(ended(), (std::vector<std::string>{"coder aborted: ⏹ 委派已被用户中断"}));
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_TRUE(session.pending_tool_calls.empty());
}

TEST_F(DelegationRoundTest, AnErrorReplyEndsTheDelegationByWhetherTheUserStoppedIt) {
  const struct {
    const char* name;
    bool stopped_before;
    std::string ended;
    std::size_t requests;
  } cases[] = {
      {"a failed model call", false, "coder failed: 委派失败: ", 1},
      {"a delegation the user stopped before the round", true, "coder aborted: 委派已被用户中止。", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedHttpServer model;
    use_model(model);
    session.delegations.clear();
    model.push(ScriptedResponse::json(401, R"({"error":{"message":"bad key"}})"));
    auto& d = add("coder#1", "coder");
    if (c.stopped_before) request_stop(*d.control);
    round();
    ASSERT_EQ(session.delegations.size(), 1u);
    EXPECT_TRUE(ended()[0].starts_with(c.ended)) << ended()[0];
    EXPECT_EQ(model.requests().size(), c.requests);
    EXPECT_TRUE(session.active_delegations.empty());
  }
  EXPECT_EQ(log_count("委派 coder 出错: "), 2u);
}

// Usage goes to the parent session's ledger; in a project, to an organisation: always for a
// delegation of one, else only when something was spent and the session's agent has one.
TEST_F(DelegationRoundTest, UsageIsCountedForTheSessionAndAnOrganisation) {
  const struct {
    const char* name;
    bool project;
    std::optional<std::string> org_id;
    std::optional<std::string> agent_org;
    json usage;
    std::vector<std::string> recorded;
  } cases[] = {
      {"a delegation of an organisation", true, "crew", std::nullopt, usage_of(11, 4), {"crew 15"}},
      {"the organisation of the session's agent", true, std::nullopt, "home", usage_of(11, 4), {"own 15"}},
      {"no organisation anywhere", true, std::nullopt, std::nullopt, usage_of(11, 4), {}},
      {"nothing spent, no organisation of the delegation", true, std::nullopt, "home", usage_of(0, 0), {}},
      {"nothing spent, a delegation of an organisation", true, "crew", "home", usage_of(0, 0), {"crew 0"}},
      {"no project", false, "crew", "home", usage_of(11, 4), {}},
  };
  zelt::testing::ScopedTempDir project;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedHttpServer model;
    use_model(model);
    if (c.project) session.config.project_root = project.path().string();
    session.usage = {};
    services->recorded.clear();
    services->agent_org = c.agent_org;
    model.push(ScriptedResponse::json(200, text_answer("端口是服务的入口。", c.usage)));
    add("coder#1", "coder").org_id = c.org_id;
    round();
    EXPECT_EQ(services->recorded, c.recorded);
    EXPECT_EQ(session.usage.ledger.session.prompt_tokens, c.usage.at("prompt_tokens").get<std::uint32_t>());
    EXPECT_EQ(session.usage.ledger.session.completion_tokens, c.usage.at("completion_tokens").get<std::uint32_t>());
  }
}

// The sub-agent answers the message the user forwarded to it: that answer shows once in the
// parent's list, as the sub-agent's; the next answer does not.
TEST_F(DelegationRoundTest, TheAnswerToAForwardedUserMessageShowsOnceInTheParentsList) {
  auto& d = add("coder#1", "coder");
  // With an action verb and no call made, an answer that claims the work done gets a guard
  // message and the delegation goes on.
  d.task = "修改 config.toml 的端口";
  d.user_message_forwarded = true;
  server.push(ScriptedResponse::json(200, text_answer("  已完成 ")));
  server.push(ScriptedResponse::json(200, text_answer("已完成")));
  const std::size_t before = session.ui_messages().size();

  round();
  ASSERT_TRUE(session.active_delegations.contains("coder#1"));
  EXPECT_FALSE(session.active_delegations.at("coder#1").user_message_forwarded);
  ASSERT_EQ(session.ui_messages().size(), before + 1);
  const auto& shown = session.ui_messages().back();
  EXPECT_EQ(shown.role, chat::UiRole::Assistant);
  EXPECT_EQ(shown.text, "已完成");
  EXPECT_EQ(shown.agent_id, "coder");
  EXPECT_EQ(shown.tokens, 0u);
  EXPECT_EQ(shown.msg_id.size(), 36u);
  // The answering profile and its model stay with the delegation.
  EXPECT_EQ(session.active_delegations.at("coder#1").last_api_id, "main");
  EXPECT_EQ(session.active_delegations.at("coder#1").last_model, "gpt-4o-mini");

  round();
  EXPECT_EQ(std::ranges::count_if(session.ui_messages(), [](const chat::UiMessage& m) { return m.agent_id == "coder"; }),
            1);
}

// A delegation whose next request would not fit its share of the window pauses at a checkpoint
// before any request goes out; the other one runs.
TEST_F(DelegationRoundTest, AnEstimateAboveTheCapPausesBeforeAnyRequestStarts) {
  add("small#1", "small");
  auto& big = add("big#1", "big");
  big.max_context_pct = 10;
  big.mutable_messages().push_back(chat::text_message("user", std::string(400000, 'x')));
  server.push(ScriptedResponse::json(200, text_answer("端口是服务的入口。")));

  round();
  EXPECT_EQ(log_count("委派 big#1 请求估算 "), 1u);
  // The limit is 10 % of the window (20000), raised by the prompt and tool definitions so that
  // the conversation keeps its floor of the window; 400000 characters exceed it all the same.
  EXPECT_EQ(log_count("（10%）——保存检查点并暂停"), 1u);
  EXPECT_EQ(log_count("并行执行 1 个委派"), 1u);
  EXPECT_TRUE(session.paused_delegations.contains("big#1"));
  EXPECT_EQ(server.requests().size(), 1u);
  ASSERT_EQ(session.delegations.size(), 2u);
  EXPECT_EQ(session.delegations[0].stop_reason, "context");
  EXPECT_EQ(ended()[1], "small completed: 端口是服务的入口。");
}

TEST_F(DelegationRoundTest, TheNamesAsGivenFlagHoldsDuringTheRoundAndIsPutBackAfter) {
  zelt::testing::ScopedTempDir project;
  for (const bool outer : {false, true}) {
    SCOPED_TRACE(outer);
    ScriptedHttpServer model;
    use_model(model);
    session.config.project_root = project.path().string();
    model.push(ScriptedResponse::json(200, text_answer("端口是服务的入口。")));
    add("coder#1", "coder");
    services->names_as_given.clear();
    std::optional<ToolNamesAsGiven> scope;
    if (outer) scope.emplace();
    round();
    EXPECT_EQ(services->names_as_given, std::vector<bool>{true});
    EXPECT_EQ(tool_names_taken_as_given(), outer);
  }
  EXPECT_FALSE(tool_names_taken_as_given());
}

TEST_F(DelegationRoundTest, TheUsersQueuedControlsApplyBeforeAnyRequest) {
  add("coder#1", "coder");
  add("qa#1", "qa");
  session.delegation_control_queue->entries.push_back({"pause", "coder#1", ""});
  server.push(ScriptedResponse::json(200, text_answer("端口是服务的入口。")));
  round();
  EXPECT_EQ(services->controls, std::vector<std::string>{"pause coder#1"});
  EXPECT_TRUE(session.delegation_control_queue->entries.empty());
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(ended(), (std::vector<std::string>{"qa completed: 端口是服务的入口。"}));
}

TEST_F(DelegationRoundTest, AnEmptyTableRunsNothing) {
  round();
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(log_count("并行执行"), 0u);
}

}  // namespace
}  // namespace zelt::delegation
