#include "ai/permission_policy/decided_call.hpp"

#include <fstream>
#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/permissions/approval_ticket.hpp"
#include "ai/permissions/permission_audit.hpp"
#include "ai/permissions/permission_auto_file.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"
#include "ai/session/tool_call_board.hpp"
#include "ai/session/tool_confirmation.hpp"
#include "ai/tool_catalog/execute/tool_body_registry.hpp"
#include "ai/tool_catalog/registry/tenant_seam.hpp"
#include "ai/tool_catalog/registry/turn_context.hpp"
#include "ai/tool_catalog/registry/turn_grants.hpp"
#include "base/file_bytes.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::permission_policy {
namespace {

using Json = nlohmann::json;

thread_local std::optional<tools::TenantContext> t_tenant;

class RecordingServices : public session::SessionServices {
 public:
  std::vector<std::string> events;
  std::optional<std::string> team;
  void record_tool_decision_event(session::Session&, std::string_view call_id, std::string_view tool, const Json&,
                                  std::uint8_t decision, std::string_view reason) override {
    events.push_back(fmt::format("decision {} {} {} {}", call_id, tool, decision, reason));
  }
  void update_task_board_from_tool(session::Session&, const std::optional<std::string>& brief,
                                   const std::optional<std::string>& tool) override {
    events.push_back(fmt::format("board {} {}", brief.value_or(""), tool.value_or("")));
  }
  std::optional<agent_org::OrgDefinition> team_delegation_required(session::Session&) override {
    if (!team) return std::nullopt;
    agent_org::OrgDefinition org;
    org.name = *team;
    org.coordinator = "lead";
    agent_org::OrgRole lead;
    lead.id = "lead";
    lead.agent = "assistant";
    agent_org::OrgRole dev;
    dev.id = "dev";
    dev.agent = "dev";
    dev.tools = {"write_file"};
    org.roles = {lead, dev};
    return org;
  }
  void checkpoint_before_destructive(session::Session&, std::string_view tool, const Json&) override {
    events.push_back(fmt::format("checkpoint {}", tool));
  }
  void trust_tool_in_session(session::Session&, std::string_view tool) override {
    events.push_back(fmt::format("trust {}", tool));
  }
};

// A session of a temporary project with the organisation "crew", every permission class on, and
// stub bodies for the tools the calls use; the data directory holds no audit before and after.
class DecidedCallTest : public ::testing::Test {
 protected:
  DecidedCallTest() {
    clear_data();
    std::filesystem::create_directories(root() / ".zelt-agent/org/crew");
    std::ofstream(root() / ".zelt-agent/org/crew/org.json") << "{}";
    session_.services = services_;
    session_.config.project_root = root().string();
    session_.config.task.terminal.docker_sandbox = false;
    session_.config.task.terminal.backend = config::TerminalBackend::Local;
    session_.config.task.terminal.os_sandbox = config::OsSandboxMode::Off;
    auto& p = session_.config.permissions;
    p.file.write = p.project.write = p.system.shell = p.app.control = p.network.web_search = true;
    for (const char* name : {"write_file", "git", "request_access"})
      tools::register_tool_body(name, tools::ToolRoad::Both, [this, name](const tools::ToolBodyCall& call) {
        ran_.push_back(name);
        contexts_.push_back(call.context);
        return body_outcome_;
      });
    tools::install_tenant_services(tools::TenantServices{
        [] { return t_tenant; }, {}, [](std::optional<tools::TenantContext> next) { return std::exchange(t_tenant, next); }});
  }
  ~DecidedCallTest() override {
    tools::restore_turn_tool_grants(std::move(saved_grants_));
    for (const char* name : {"write_file", "git", "request_access"}) tools::unregister_tool_body(name);
    tools::install_tenant_services({});
    clear_data();
  }
  static void clear_data() {
    std::filesystem::remove(permissions::permission_audit_path(std::nullopt));
    std::filesystem::remove(permissions::permission_auto_file_path());
  }
  std::filesystem::path root() const { return dir_.path(); }

  // Parks a call with a ticket of the organisation.
  void park(std::string id, std::string tool, Json args) {
    std::string summary = "s";
    session::issue_tool_call_ticket(session_, id, tool, args, 2, summary);
    session_.pending_tool_calls.emplace_back(id, tool, summary, args);
    ticket_ids_[id] = session_.parked.call_tickets.at(id).id;
  }
  permissions::ApprovalTicket ticket(const std::string& call_id) {
    auto t = permissions::read_approval_ticket(root(), "crew", ticket_ids_.at(call_id));
    EXPECT_TRUE(t) << t.error();
    return t.value_or(permissions::ApprovalTicket{});
  }
  std::optional<tools::ToolCallResult> decide(std::size_t index = 0) {
    return run_decided_tool_call(session_, index, session_decided_context(session_));
  }
  std::string answer() const {
    const auto& last = session_.history().back();
    EXPECT_EQ(last.role, "tool");
    return last.content_text() ? *last.content_text() : std::string();
  }
  std::string audit() const {
    auto bytes = base::read_file_bytes(permissions::permission_audit_path(std::nullopt));
    return bytes && *bytes ? **bytes : std::string();
  }

  // The thread's turn grants before the test; the grants a test opens leave with it.
  tools::TurnToolGrants saved_grants_ = tools::install_turn_tool_grants({});
  zelt::testing::ScopedTempDir dir_;
  std::shared_ptr<RecordingServices> services_ = std::make_shared<RecordingServices>();
  session::Session session_;
  std::vector<std::string> ran_;
  // The context each body ran with.
  std::vector<tools::ToolContext> contexts_;
  tools::ToolBodyOutcome body_outcome_ = tools::ToolBodyOutcome::output("done");
  std::map<std::string, std::string> ticket_ids_;
};

TEST_F(DecidedCallTest, AnApprovedCallRunsAndItsTicketEndsExecuted) {
  park("c1", "write_file", {{"path", "src/a.rs"}, {"content", "x"}});
  const auto result = decide();
  ASSERT_TRUE(result && *result);
  EXPECT_EQ(**result, "done");
  EXPECT_EQ(ran_, std::vector<std::string>{"write_file"});
  EXPECT_TRUE(session_.pending_tool_calls.empty());
  EXPECT_TRUE(session_.tools_ran);
  EXPECT_EQ(answer(), "done");
  const auto t = ticket("c1");
  EXPECT_EQ(t.status, "executed");
  EXPECT_EQ(t.note, "executed");
  EXPECT_TRUE(t.approved_at && t.executed_at);
  // The board is told of the write under the call's brief description.
  const auto brief = session::describe_tool_call_brief("write_file", {{"path", "src/a.rs"}, {"content", "x"}});
  EXPECT_EQ(services_->events, (std::vector<std::string>{"decision c1 write_file 1 ", "checkpoint write_file",
                                                         "board " + brief + " write_file"}));
  // Mode off, the default tenant and no hook: no second decision, nothing audited.
  EXPECT_EQ(audit(), "");
}

// A sub-agent's call approved by the user runs as its delegation's automatic calls do: as that
// agent, with its role's tools and inside its plan step's write scope; the session's own call
// runs with the session's context.
TEST_F(DecidedCallTest, ASubAgentsApprovedCallRunsWithItsDelegationsSettingsAndScope) {
  delegation::ActiveDelegation coder;
  coder.agent_id = "coder";
  coder.map_key = "coder:c9";
  coder.role_tools = std::vector<std::string>{"write_file"};
  coder.plan_paths = {"src"};
  session_.active_delegations.emplace("coder:c9", std::move(coder));
  park("c1", "write_file", {{"path", "src/a.rs"}, {"content", "x"}});
  session_.pending_tool_calls.back().origin = "coder";
  session_.pending_tool_calls.back().delegation_id = "coder:c9";
  park("c2", "write_file", {{"path", "b.rs"}, {"content", "y"}});
  ASSERT_TRUE(decide(0));
  ASSERT_TRUE(decide(0));
  ASSERT_EQ(contexts_.size(), 2u);
  EXPECT_EQ(contexts_[0].planner_write_scope, std::vector<std::string>{"src"});
  EXPECT_EQ(contexts_[0].agent_id, std::optional<std::string>("coder"));
  EXPECT_EQ(tools::context_config(contexts_[0]).task.agent_capabilities.at("coder").tools_allow,
            std::vector<std::string>{"write_file"});
  EXPECT_TRUE(contexts_[1].planner_write_scope.empty());
  EXPECT_FALSE(tools::context_config(contexts_[1]).task.agent_capabilities.contains("coder"));
}

TEST_F(DecidedCallTest, AFailedExecutionIsWrittenBackWithoutATaskBoardUpdate) {
  body_outcome_ = tools::ToolBodyOutcome::failed("disk full");
  park("c1", "write_file", {{"path", "a.rs"}, {"content", "x"}});
  const auto result = decide();
  ASSERT_TRUE(result);
  const auto t = ticket("c1");
  EXPECT_EQ(t.status, "executed");
  ASSERT_TRUE(t.note);
  EXPECT_TRUE(t.note->starts_with("execution failed: ")) << *t.note;
  EXPECT_NE(t.note->find("disk full"), std::string::npos);
  EXPECT_EQ(services_->events, (std::vector<std::string>{"decision c1 write_file 1 ", "checkpoint write_file"}));
  EXPECT_TRUE(session_.pending_tool_calls.empty());
}

TEST_F(DecidedCallTest, NoCallAtThePositionAndARefusedTicketAreErrorResults) {
  const auto none = decide(3);
  ASSERT_TRUE(none && !*none);
  EXPECT_EQ(none->error().message, "无效确认项");

  park("c1", "write_file", {{"path", "a.rs"}, {"content", "x"}});
  session_.pending_tool_calls[0].arguments["content"] = "y";  // approve A, run B
  const auto refused = decide();
  ASSERT_TRUE(refused && !*refused);
  EXPECT_NE(refused->error().message.find("票据参数 hash 不匹配"), std::string::npos);
  EXPECT_TRUE(ran_.empty());
  EXPECT_EQ(ticket("c1").status, "rejected");
}

TEST_F(DecidedCallTest, TheTeamRuleRefusesWhatAMemberCouldDo) {
  services_->team = "core";
  park("code", "write_file", {{"path", "src/main.rs"}, {"content", "x"}});
  park("doc", "write_file", {{"path", "docs/plan.md"}, {"content", "x"}});
  EXPECT_FALSE(decide());
  EXPECT_EQ(answer(),
            "__TEAM_DELEGATE_REQUIRED__ 团队「core」的 coordinator 默认必须委派。`write_file` "
            "可以由团队成员完成，本次批准未执行；请先调用 `delegate` "
            "派给合适角色。若用户明确要求你亲自做，请让用户说「你亲自做 / 不要委派」。");
  const auto t = ticket("code");
  EXPECT_EQ(t.status, "rejected");
  EXPECT_EQ(t.note, "team delegation required");
  EXPECT_EQ(services_->events.front(), "decision code write_file 2 team delegation required");
  EXPECT_TRUE(ran_.empty());

  ASSERT_EQ(session_.pending_tool_calls.size(), 1u);
  EXPECT_TRUE(decide());
  EXPECT_EQ(ran_, std::vector<std::string>{"write_file"});

  // The same call by a sub-agent is not the coordinator's.
  park("sub", "write_file", {{"path", "src/lib.rs"}, {"content", "x"}});
  session_.pending_tool_calls[0].delegation_id = "d1";
  EXPECT_TRUE(decide());
  EXPECT_EQ(ran_.size(), 2u);
}

TEST_F(DecidedCallTest, RemoteModeDeniesAnApprovedL4CallAndAuditsIt) {
  session_.own_auto_mode = permissions::PermissionAutoMode::Remote;
  session_.remote_session = true;
  park("c1", "git", {{"action", "force_push"}});
  EXPECT_FALSE(decide());
  EXPECT_TRUE(ran_.empty());
  const std::string text = answer();
  EXPECT_TRUE(text.starts_with("⛔ 权限策略拒绝：")) << text;
  EXPECT_TRUE(text.ends_with("（l4_remote）")) << text;
  EXPECT_NE(audit().find("l4_remote"), std::string::npos);
  const auto t = ticket("c1");
  EXPECT_EQ(t.status, "rejected");
  EXPECT_EQ(t.note, "permission policy deny");
  ASSERT_FALSE(services_->events.empty());
  EXPECT_TRUE(services_->events.front().starts_with("decision c1 git 3 ")) << services_->events.front();
  EXPECT_TRUE(session_.pending_tool_calls.empty());
}

TEST_F(DecidedCallTest, AGrantForAGloballyDeniedToolFailsAndRestoresTheThreadValues) {
  session_.config.permissions.tool_overrides.push_back({"read_file", config::ToolPermissionMode::Deny});
  session_.tool_grants.requests["read_file"] = session::GrantRequest{false, tools::GrantScope::Always, "c1", "n", ""};
  session_.tenant_scope = permissions::TenantScope{"acme", "ws", "bob", "dev", 1};
  session_.pending_tool_calls.emplace_back("c1", "request_access", "s",
                                           Json{{"action", "tool"}, {"tool_name", "read_file"}, {"reason", "r"}});
  session_.pending_tool_calls[0].delegation_id = "d1";

  const tools::TenantContext before{"outer", "", "", "", 0};
  t_tenant = before;
  const auto turn = std::make_shared<tools::TurnContext>();
  const tools::ScopedTurnContext scoped(turn);
  ASSERT_FALSE(tools::turn_grants_suppressed());

  EXPECT_FALSE(decide());
  EXPECT_EQ(answer(), "❌ 工具授权失败：工具 `read_file` 已被全局禁止；请先在 设置 → 权限 解除");
  EXPECT_TRUE(ran_.empty());
  EXPECT_TRUE(session_.tool_grants.requests.empty());
  EXPECT_TRUE(session_.pending_tool_calls.empty());
  EXPECT_FALSE(tools::turn_grants_suppressed());
  ASSERT_TRUE(t_tenant);
  EXPECT_EQ(t_tenant->tenant_id, "outer");
  EXPECT_EQ(tools::current_turn_context(), turn);
  t_tenant.reset();
}

TEST_F(DecidedCallTest, ASessionGrantWithSkipTrustsOnlyPlainReadTools) {
  const struct {
    std::string tool;
    bool trusted;
  } cases[] = {{"write_file", false}, {"read_file", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool);
    services_->events.clear();
    session_.tool_grants = {};
    session_.tool_grants.requests[c.tool] = session::GrantRequest{true, tools::GrantScope::Session, "c1", "n", ""};
    session_.pending_tool_calls.emplace_back("c1", "request_access", "s",
                                             Json{{"action", "tool"}, {"tool_name", c.tool}, {"reason", "r"}});
    (void)decide();
    EXPECT_TRUE(session_.tool_grants.session.contains(c.tool));
    EXPECT_TRUE(session_.tool_grants.requests.empty());
    EXPECT_EQ(std::ranges::count(services_->events, "trust " + c.tool), c.trusted ? 1 : 0);
    EXPECT_TRUE(session_.pending_tool_calls.empty());
  }
}

TEST_F(DecidedCallTest, ParkingIssuesATicketOnlyForHighRiskCalls) {
  chat::ToolCall fetch;
  fetch.id = "f";
  fetch.function.name = "git";
  chat::ToolCall write;
  write.id = "w";
  write.function.name = "write_file";
  park_tool_call(session_, fetch, Json{{"action", "log"}});
  park_tool_call(session_, write, Json{{"path", "a.txt"}, {"content", "x"}});
  ASSERT_EQ(session_.pending_tool_calls.size(), 2u);
  EXPECT_EQ(session_.pending_tool_calls[0].summary_level, 2);
  EXPECT_NE(session_.pending_tool_calls[0].summary.find("🎫 票据 ticket-"), std::string::npos);
  EXPECT_EQ(session_.pending_tool_calls[1].arguments.at("path"), "a.txt");
  EXPECT_TRUE(session_.parked.call_tickets.contains("f"));
  EXPECT_FALSE(session_.parked.call_tickets.contains("w"));
  // The card of a category request says whether the grant is saved for good.
  chat::ToolCall grant;
  grant.id = "g";
  grant.function.name = "request_access";
  park_tool_call(session_, grant, Json{{"action", "security_permission"}, {"policy", "shell"}});
  park_tool_call(session_, grant, Json{{"action", "security_permission"}, {"policy", "shell"}, {"persist", false}});
  EXPECT_TRUE(session_.pending_tool_calls[2].summary.ends_with("（批准后写入配置，长期有效）")) << session_.pending_tool_calls[2].summary;
  EXPECT_TRUE(session_.pending_tool_calls[3].summary.ends_with("（仅本会话）")) << session_.pending_tool_calls[3].summary;
  const auto listed = permissions::list_approval_tickets(root(), "crew", "pending", 10);
  ASSERT_TRUE(listed);
  std::multiset<std::string> actions;
  for (const auto& t : *listed) actions.insert(t.action);
  EXPECT_EQ(actions, std::multiset<std::string>{"git"});
}

}  // namespace
}  // namespace zelt::permission_policy
