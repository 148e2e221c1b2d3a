#include "ai/session/tool_exec/decided_outcome.hpp"

#include <gtest/gtest.h>

#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"
#include "ai/session/tool_confirmation.hpp"

namespace zelt::session {
namespace {

class DecidedServices : public SessionServices {
 public:
  std::vector<std::string> calls;
  std::string tool_call_signature(std::string_view name, const nlohmann::json& args) override {
    return std::string(name) + args.dump();
  }
  std::string register_delegation(Session&, const tools::DelegationRequest& request, std::string_view) override {
    calls.push_back("delegate " + request.agent_id);
    return request.agent_id;
  }
  std::expected<std::string, std::string> apply_execution_plan_update(Session&, std::string_view) override {
    return std::unexpected(std::string("❌ 计划被拒绝"));
  }
  std::expected<tasks::WorkflowDag, std::string> load_workflow_run(Session&, std::string_view,
                                                                   std::string_view run_id) override {
    if (run_id != "run-1") return std::unexpected(std::string("no such run"));
    tasks::WorkflowDag dag;
    dag.id = "wf";
    dag.nodes = {{"a", "coder", "写", {}, "", "", false, 0, 0, {}}, {"b", "qa", "测", {"a"}, "", "", false, 0, 0, {}}};
    return dag;
  }
  void sync_workflow_state(Session&) override {}
};

struct DecidedFixture : ::testing::Test {
  DecidedFixture() {
    session.services = services;
    session.config.prompt_language = config::PromptLanguage::Zh;
  }
  std::size_t park(std::string id, std::string tool, nlohmann::json args = nlohmann::json::object()) {
    session.pending_tool_calls.emplace_back(id, tool, "s", std::move(args));
    return session.pending_tool_calls.size() - 1;
  }
  std::string last_tool_text() const {
    for (auto it = session.history().rbegin(); it != session.history().rend(); ++it)
      if (it->role == "tool") return it->content_text() ? *it->content_text() : std::string();
    return {};
  }
  std::shared_ptr<DecidedServices> services = std::make_shared<DecidedServices>();
  Session session;
};

TEST_F(DecidedFixture, DuplicatesAreAnsweredWithoutRunningAndOthersRun) {
  EXPECT_EQ(provider::fmt_api_error(skip_duplicate_tool_call(session, 3).error()), "无效确认项");

  const nlohmann::json read_args{{"path", "a.txt"}};
  session.call_repetition.recent_calls.push_back("read_file" + read_args.dump());
  park("r1", "read_file", read_args);
  auto skipped = skip_duplicate_tool_call(session, 0);
  ASSERT_TRUE(skipped);
  EXPECT_FALSE(*skipped);
  EXPECT_TRUE(session.pending_tool_calls.empty());
  EXPECT_NE(last_tool_text().find("已用相同参数执行过"), std::string::npos) << last_tool_text();

  const nlohmann::json list_args{{"path", "."}};
  session.call_repetition.recent_calls.push_back("list_directory" + list_args.dump());
  park("l1", "list_directory", list_args);
  auto run = skip_duplicate_tool_call(session, 0);
  ASSERT_TRUE(run && *run);
  EXPECT_EQ((*run)->call_id, "l1");
  EXPECT_TRUE(session.parked.executing_call_ids.contains("l1"));
}

TEST_F(DecidedFixture, ADuplicateEmailQueuesItsHint) {
  const nlohmann::json args{{"to", "a@b.c"}};
  for (int i = 0; i < 5; ++i) session.call_repetition.recent_calls.push_back("send_email" + args.dump());
  park("e1", "send_email", args);
  ASSERT_TRUE(skip_duplicate_tool_call(session, 0));
  // The batch is over, so the queued hint has entered the conversation once.
  const std::string hint =
      "（系统提示：该邮件已用相同参数发送过，请勿再次调用 send_email。请根据上方工具结果向用户确认是否已送达。）";
  const auto& history = session.history();
  const auto count = std::ranges::count_if(history, [&](const chat::ChatMessage& m) {
    return m.content_text() && m.content_text()->find(hint) != std::string::npos;
  });
  EXPECT_EQ(count, 1);
}

TEST_F(DecidedFixture, ATicketThatCannotBeCheckedRefusesTheCall) {
  park("c1", "run_shell_command");
  ApprovalTicket ticket;
  ticket.id = "t1";
  session.parked.call_tickets["c1"] = ticket;
  const auto refused = skip_duplicate_tool_call(session, 0);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, provider::ApiError::Kind::Permission);
  EXPECT_TRUE(session.pending_tool_calls.empty());
  EXPECT_FALSE(session.parked.call_tickets.contains("c1"));
}

TEST_F(DecidedFixture, AResultAfterAnInterruptReachesOnlyTheUser) {
  PendingToolCall call("gone", "run_shell_command", "s");
  record_tool_outcome(session, "gone", call, DecidedSuccess{std::string(2000, 'x'), std::nullopt, {}});
  EXPECT_TRUE(session.history().empty());
  ASSERT_EQ(session.ui_messages().size(), 1u);
  const auto& shown = session.ui_messages().back().text;
  EXPECT_TRUE(shown.starts_with("后台工具 `run_shell_command` 执行结果：✅ 已执行（回合中断，结果不再注入模型上下文）：" +
                                std::string(400, 'x') + "…"))
      << shown.substr(0, 200);
}

TEST_F(DecidedFixture, MarkersOnlyFromTheirProducers) {
  const std::string marker = "__DELEGATION__\n{\"agent_id\":\"coder\",\"task\":\"t\"}";
  park("f1", "fetch_url");
  record_tool_outcome(session, "f1", session.pending_tool_calls[0], DecidedSuccess{marker, std::nullopt, {}});
  EXPECT_EQ(last_tool_text(), marker);
  EXPECT_TRUE(services->calls.empty());

  park("d1", "delegate_to_agent");
  record_tool_outcome(session, "d1", session.pending_tool_calls[0], DecidedSuccess{marker, std::nullopt, {}});
  EXPECT_EQ(services->calls, std::vector<std::string>{"delegate coder"});
  EXPECT_TRUE(last_tool_text().starts_with("✅ 已委派给 coder。")) << last_tool_text();
  EXPECT_TRUE(session.pending_tool_calls.empty());

  park("p1", "update_workflow", {{"mode", "plan"}});
  record_tool_outcome(session, "p1", session.pending_tool_calls[0],
                      DecidedSuccess{"__EXECUTION_PLAN__\ncreate\n[]", std::nullopt, {}});
  EXPECT_EQ(last_tool_text(), "❌ 计划被拒绝");
}

// An approved batch, a workflow run's included, is registered here as on the first road: every
// item is delegated, the session takes the run's graph with the first node running, and the model
// reads the batch's reply, never the marker.
TEST_F(DecidedFixture, AnApprovedBatchRegistersItsItemsAndTakesTheRunsGraph) {
  park("w1", "workflow", {{"action", "run"}});
  const std::string marker =
      "__DELEGATION_BATCH__\n[{\"agent_id\":\"coder\",\"task\":\"[workflow:a] 写\"},{\"agent_id\":\"qa\",\"task\":\"查\"}]"
      "\n__WORKFLOW_RUN__\nrun-1";
  record_tool_outcome(session, "w1", session.pending_tool_calls[0], DecidedSuccess{marker, std::nullopt, {}});
  EXPECT_EQ(services->calls, (std::vector<std::string>{"delegate coder", "delegate qa"}));
  EXPECT_EQ(last_tool_text(), "✅ 已批量注册 2/2 项委派");
  EXPECT_TRUE(session.pending_tool_calls.empty());
  ASSERT_TRUE(session.active_workflow_dag);
  EXPECT_EQ(session.active_workflow_dag->run_id, "run-1");
  EXPECT_EQ(session.active_workflow_dag->nodes[0].status, "running");
  EXPECT_EQ(session.active_workflow_dag->nodes[1].status, "");
}

// An approved checkpoint call runs its action here as on the first road: the model reads the
// action's reply, never the marker; from another tool the marker acts on nothing.
TEST_F(DecidedFixture, ACheckpointMarkerRunsItsActionOnlyFromTheCheckpointTool) {
  const std::string marker = "__CHECKPOINT_V2__\nfrobnicate\n{}";
  park("c1", "checkpoint", {{"action", "list"}});
  record_tool_outcome(session, "c1", session.pending_tool_calls[0], DecidedSuccess{marker, std::nullopt, {}});
  EXPECT_EQ(last_tool_text(), "❌ 检查点失败: 未知 checkpoint action: frobnicate");
  EXPECT_TRUE(session.pending_tool_calls.empty());

  park("r1", "read_file", {{"path", "a.txt"}});
  record_tool_outcome(session, "r1", session.pending_tool_calls[0], DecidedSuccess{marker, std::nullopt, {}});
  EXPECT_EQ(last_tool_text(), marker);
}

TEST_F(DecidedFixture, AFailedCallStillAnswersTheModel) {
  park("c1", "run_shell_command");
  record_tool_outcome(session, "c1", session.pending_tool_calls[0],
                      std::unexpected(provider::ApiError::tool("run_shell_command", "boom")));
  EXPECT_NE(last_tool_text().find("boom"), std::string::npos);
  EXPECT_TRUE(session.pending_tool_calls.empty());
}

}  // namespace
}  // namespace zelt::session
