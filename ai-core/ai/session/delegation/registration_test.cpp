#include "ai/session/delegation/registration.hpp"

#include <filesystem>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "ai/config/log_lines_testing.hpp"
#include "ai/session/delegation/authorization.hpp"
#include "ai/session/delegation/delegation_services.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"
#include "ai/tasks/background_agents.hpp"
#include "ai/tasks/task_board_ops.hpp"

namespace zelt::delegation {
namespace {

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

TEST(DelegationRegistrationTest, DenialMarkers) {
  EXPECT_EQ(denial_marker("auth_pending"), "__DELEGATION_DENIED__:auth_pending");
  EXPECT_EQ(denial_marker("target_invalid", "没有这个 agent"), "__DELEGATION_DENIED__:target_invalid:没有这个 agent");
  EXPECT_EQ(denial_marker("planner_schedule", ""), "__DELEGATION_DENIED__:planner_schedule:");
}

TEST(DelegationRegistrationTest, SpawnLimitWithWorkflowTasks) {
  struct Case {
    std::uint64_t depth;
    bool workflow;
    std::uint64_t parallel, expected;
  };
  const std::vector<Case> cases = {
      {2, false, 4, 2}, {2, true, 4, 4}, {2, true, 0, 2}, {0, true, 0, 1},
      {2, true, 20, 8}, {10, true, 20, 10}, {3, false, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.depth << " " << c.workflow << " " << c.parallel);
    EXPECT_EQ(spawn_limit(c.depth, c.workflow, c.parallel), c.expected);
  }
}

TEST(DelegationRegistrationTest, LowDiskSpace) {
  const std::string two_gb_note =
      "\n\n⚠️ 项目所在磁盘仅剩 1.9 GB（< 2 GB），继续建隔离工作区只会把空间写满；请先清理磁盘。本次委派**已跳过隔离工作区**，"
      "直接在项目根修改；先只读确认要改哪些文件，不要跑重型构建（构建可能因空间不足失败）。";
  const auto five_gb_note = [](std::string_view g) {
    return fmt::format(
        "\n\n⚠️ 磁盘剩余约 {} GB（< 5 GB）。构建/测试可能因空间不足失败：先清理委派工作区的构建产物，或改用共享 CARGO_TARGET_DIR。", g);
  };
  struct Case {
    std::string name;
    bool isolated;
    std::optional<std::uint64_t> bytes;
    bool expected_isolated;
    std::optional<std::string> note;
    bool skip_warning;
  };
  const auto gib = [](double g) { return static_cast<std::uint64_t>(g * static_cast<double>(kGiB)); };
  const std::vector<Case> cases = {
      {"1.9 isolated", true, gib(1.9), false, two_gb_note, true},
      {"1.9 shared", false, gib(1.9), false, five_gb_note("1.9"), false},
      {"4.9 isolated", true, gib(4.9), true, five_gb_note("4.9"), false},
      {"5.0", true, 5 * kGiB, true, std::nullopt, false},
      {"query failed", true, std::nullopt, true, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const config::testing::LogLines log;
    const DiskVerdict v = apply_disk_space("dev-" + c.name, c.isolated, c.bytes);
    EXPECT_EQ(v.isolated, c.expected_isolated);
    EXPECT_EQ(v.note, c.note);
    EXPECT_EQ(log.count(fmt::format("委派 target=dev-{} 磁盘过低，已跳过隔离 worktree", c.name)), c.skip_warning ? 1u : 0u);
    EXPECT_EQ(log.count(fmt::format("委派 target=dev-{} 磁盘偏低: ", c.name)), c.note ? 1u : 0u);
  }
}

TEST(DelegationRegistrationTest, BuiltInDiskQueryAsksTheSystem) {
  DelegationServices services;
  const auto here = services.available_disk_bytes(std::filesystem::temp_directory_path());
  ASSERT_TRUE(here.has_value());
  EXPECT_GT(*here, 0u);
  EXPECT_EQ(services.available_disk_bytes("/no/such/folder/anywhere"), std::nullopt);
}

// The neighbours a registration reaches, scripted: organisations, budgets, workflow tags, the
// plan checks, the disk and worktrees.
class Orgs final : public OrganisationReader {
 public:
  std::optional<OrgView> org;
  Result<OrgView> load(const std::filesystem::path&, std::string_view id) const override {
    if (org && org->id == id) return *org;
    return std::unexpected(Error("no org"));
  }
  std::vector<std::string> org_ids(const std::filesystem::path&) const override {
    return org ? std::vector<std::string>{org->id} : std::vector<std::string>{};
  }
};

class Neighbours final : public DelegationServices {
 public:
  Orgs orgs;
  std::optional<std::string> plan_problem;
  // The built-in plan checks answer instead of `plan_problem`.
  bool builtin_plan_checks = false;
  std::optional<std::uint64_t> disk = 100 * kGiB;
  std::vector<std::string> worktrees;
  const OrganisationReader& organisation_reader() override { return orgs; }
  std::optional<std::string> plan_step_problem(session::Session& session, const tasks::PlanStep& step,
                                               std::span<const tasks::BoundDelegation> running) override {
    if (builtin_plan_checks) return DelegationServices::plan_step_problem(session, step, running);
    return plan_problem;
  }
  std::optional<std::uint64_t> available_disk_bytes(const std::filesystem::path&) override { return disk; }
  std::optional<std::filesystem::path> create_isolated_worktree(const std::filesystem::path& root,
                                                                std::string_view name) override {
    worktrees.emplace_back(name);
    return root / ".worktrees" / name;
  }
};

class Services final : public session::SessionServices {
 public:
  std::optional<std::string> budget_spent_for;
  std::optional<std::string> org_of_agent;
  std::vector<tasks::BoundDelegation> running;
  std::vector<tasks::BoundDelegation> background_delegations(const session::Session&) override { return running; }
  std::optional<std::string> workflow_tag_node(std::string_view task) override {
    if (task.starts_with("[wf:")) return std::string("n1");
    return std::nullopt;
  }
  std::optional<std::string> find_orgs_of_agent(session::Session&, std::string_view, std::string_view) override {
    return org_of_agent;
  }
  std::optional<std::string> org_budget_exceeded_notice(session::Session&, std::string_view,
                                                        std::string_view org) override {
    if (budget_spent_for == org) return std::string("预算已用完");
    return std::nullopt;
  }
};

struct Fixture {
  session::Session session;
  std::shared_ptr<Neighbours> neighbours = std::make_shared<Neighbours>();
  std::shared_ptr<Services> services = std::make_shared<Services>();
  Fixture() {
    session.config.project_root = "/work/p";
    session.config.task.delegation.spawn_paused = false;
    session.delegation_services = neighbours;
    session.services = services;
    allow_delegation(session, "test");
  }
  std::string call(std::string agent, std::string task, std::optional<std::string_view> call_id = std::nullopt,
                   std::optional<std::string> work_item = std::nullopt) {
    tools::DelegationRequest request;
    request.agent_id = std::move(agent);
    request.task = std::move(task);
    request.work_item_id = std::move(work_item);
    return register_delegation(session, request, call_id);
  }
  void add_active(std::string key, std::string agent, std::string task) {
    ActiveDelegation d;
    d.map_key = key;
    d.agent_id = std::move(agent);
    d.task = std::move(task);
    session.active_delegations.emplace(std::move(key), std::move(d));
  }
  std::size_t registry_size() const { return tasks::read_background_agents(*session.delegation_registry).size(); }
  // The delegation entries under the turn's root entry of the task board.
  std::vector<tasks::TaskItem> board_delegations() const {
    std::vector<tasks::TaskItem> found;
    for (const auto& top : tasks::snapshot_task_board(session.task_board))
      for (const auto& child : top.children)
        if (child.id.starts_with("deleg-")) found.push_back(child);
    return found;
  }
};

tasks::PlanStep step(std::optional<std::string> work_item, tasks::StepStatus status = tasks::step_status::Pending{}) {
  tasks::PlanStep s;
  s.step_id = 1;
  s.description = "改登录";
  s.work_item_id = std::move(work_item);
  s.status = std::move(status);
  return s;
}

tasks::ExecutionPlan plan_of(std::vector<tasks::PlanStep> steps) {
  tasks::ExecutionPlan plan;
  plan.steps = std::move(steps);
  return plan;
}

// Each refusal with the state that reaches it; nothing of a later step is done: no delegation is
// entered anywhere and, before the target is known, no "registered" line is written.
TEST(DelegationRegistrationTest, DenialOrder) {
  struct Case {
    std::string name;
    std::function<void(Fixture&)> arrange;
    std::string agent, task;
    std::optional<std::string> work_item;
    std::optional<std::string_view> call_id;
    std::string expected;
    bool past_target;  // the "registered" line was written
  };
  const std::vector<Case> cases = {
      {"spawn paused", [](Fixture& f) { f.session.config.task.delegation.spawn_paused = true; }, "coder", "t",
       std::nullopt, std::nullopt, "__DELEGATION_DENIED__:spawn_paused", false},
      {"pending", [](Fixture& f) { f.session.delegation_auth.state = DelegationAuthState::Pending; }, "coder", "t",
       std::nullopt, std::nullopt, "__DELEGATION_DENIED__:auth_pending", false},
      {"denied", [](Fixture& f) { deny_delegation(f.session, "test"); }, "coder", "t", std::nullopt, std::nullopt,
       "__DELEGATION_DENIED__:user_denied", false},
      {"plan needs a work item",
       [](Fixture& f) { f.session.execution_plan = plan_of({step("W1")}); }, "coder", "t",
       std::nullopt, std::nullopt, "__DELEGATION_DENIED__:planner_schedule:计划已绑定 work_item，委派必须传 work_item_id",
       false},
      {"plan step completed",
       [](Fixture& f) {
         f.session.execution_plan = plan_of({step("W1", tasks::step_status::Completed{})});
       },
       "coder", "t", " W1 ", std::nullopt,
       "__DELEGATION_DENIED__:planner_schedule:work_item=`W1` 未绑定 Pending/InProgress 计划步", false},
      {"plan check problem",
       [](Fixture& f) {
         f.session.execution_plan = plan_of({step("W1")});
         f.neighbours->plan_problem = "计划步骤 2 依赖步骤 1（改登录）尚未 Completed（当前 Pending）";
       },
       "coder", "t", "W1", std::nullopt,
       "__DELEGATION_DENIED__:planner_schedule:计划步骤 2 依赖步骤 1（改登录）尚未 Completed（当前 Pending）", false},
      {"org budget",
       [](Fixture& f) {
         f.services->org_of_agent = "core";
         f.services->budget_spent_for = "core";
       },
       "coder", "t", std::nullopt, std::nullopt, "__DELEGATION_DENIED__:org_budget_exceeded", false},
      {"target invalid", [](Fixture& f) { f.session.config.project_root.reset(); allow_delegation(f.session, "t"); },
       "web/dev", "t", std::nullopt, std::nullopt, "__DELEGATION_DENIED__:target_invalid:跨团队委派需要项目根目录",
       false},
      {"self delegation",
       [](Fixture& f) {
         OrgView org;
         org.id = "core";
         org.coordinator = "lead";
         OrgRoleView lead;
         lead.id = "lead";
         lead.agent = f.session.agent_id;
         org.roles = {lead};
         f.neighbours->orgs.org = org;
         f.session.current_org = "core";
       },
       "lead", "t", std::nullopt, std::nullopt, "__DELEGATION_DENIED__:self_delegation", false},
      {"same task active", [](Fixture& f) { f.add_active("coder:c0", "coder", "Fix  the BUG"); }, "coder",
       "fix the bug", std::nullopt, std::nullopt, "__DELEGATION_DENIED__:task_already_active", true},
      {"same task paused",
       [](Fixture& f) {
         PausedDelegation scene;
         scene.delegation.agent_id = "coder";
         scene.delegation.task = "FIX the bug";
         f.session.paused_delegations.emplace("coder:p0", scene);
       },
       "coder", "fix  the bug", std::nullopt, std::nullopt, "__DELEGATION_DENIED__:task_paused", true},
      {"same task done this turn",
       [](Fixture& f) {
         f.session.conversation.turn_count = 3;
         f.session.completed_delegations.push_back({"coder", "Coder", "fix the bug", "Fix the bug", 3});
       },
       "coder", "Fix the  bug", std::nullopt, std::nullopt, "__DELEGATION_DENIED__:task_already_completed", true},
      {"too many",
       [](Fixture& f) {
         f.session.config.task.delegation.max_spawn_depth = 2;
         f.add_active("a:1", "a", "x");
         f.add_active("b:1", "b", "y");
       },
       "coder", "t", std::nullopt, std::nullopt, "__DELEGATION_DENIED__:max_spawn_depth", true},
      {"same key", [](Fixture& f) { f.add_active("coder:call_1", "coder", "other"); }, "coder", "t",
       std::nullopt, "call_1", "__DELEGATION_DENIED__:agent_busy", true},
      {"agent busy", [](Fixture& f) { f.add_active("coder:c9", "coder", "other"); }, "coder", "t",
       std::nullopt, std::nullopt, "__DELEGATION_DENIED__:agent_busy", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    c.arrange(f);
    const std::size_t active_before = f.session.active_delegations.size();
    const config::testing::LogLines log;
    EXPECT_EQ(f.call(c.agent, c.task, c.call_id, c.work_item), c.expected);
    EXPECT_EQ(f.session.active_delegations.size(), active_before);
    EXPECT_EQ(f.registry_size(), 0u);
    EXPECT_TRUE(f.board_delegations().empty());
    EXPECT_TRUE(f.session.running_members->empty());
    EXPECT_TRUE(f.session.ui_messages().empty());  // no authorisation request
    EXPECT_TRUE(f.neighbours->worktrees.empty());
    EXPECT_EQ(log.count("registered → "), c.past_target ? 1u : 0u);
  }
}

TEST(DelegationRegistrationTest, FirstCallAsksOnceAndWaits) {
  Fixture f;
  f.session.delegation_auth.state = DelegationAuthState::Unset;
  EXPECT_EQ(f.call("coder", "t"), "__DELEGATION_DENIED__:auth_pending");
  EXPECT_EQ(f.session.delegation_auth.state, DelegationAuthState::Pending);
  ASSERT_EQ(f.session.ui_messages().size(), 1u);
  EXPECT_EQ(f.session.ui_messages()[0].text, delegation_request_text("模型请求委派子任务"));
  EXPECT_EQ(f.call("coder", "t"), "__DELEGATION_DENIED__:auth_pending");
  EXPECT_EQ(f.session.ui_messages().size(), 1u);
  // Paused spawning refuses before the consent is looked at: no request.
  Fixture paused;
  paused.session.delegation_auth.state = DelegationAuthState::Unset;
  paused.session.config.task.delegation.spawn_paused = true;
  EXPECT_EQ(paused.call("coder", "t"), "__DELEGATION_DENIED__:spawn_paused");
  EXPECT_EQ(paused.session.delegation_auth.state, DelegationAuthState::Unset);
  EXPECT_TRUE(paused.session.ui_messages().empty());
}

// The built-in plan checks: a step whose dependency is not done, or whose paths overlap those of
// a step another running delegation works on, is refused before its brief is looked for; a step
// clear of both gets as far as its brief.
TEST(DelegationRegistrationTest, TheBuiltInPlanChecksRefuseUnfinishedDependenciesAndOverlappingPaths) {
  tasks::PlanStep first = step("W0");
  first.description = "建表";
  tasks::PlanStep second = step("W1");
  second.step_id = 2;
  second.depends_on = {1};
  second.paths = {"src/db"};
  tasks::PlanStep third = step("W2");
  third.step_id = 3;
  third.paths = {"src/db/schema.sql"};
  tasks::PlanStep fourth = step("W3");
  fourth.step_id = 4;
  fourth.paths = {"docs"};
  const struct {
    const char* work_item;
    tasks::StepStatus first_status;
    std::string answer;
  } cases[] = {
      {"W1", tasks::step_status::Pending{},
       "__DELEGATION_DENIED__:planner_schedule:计划步骤 2 依赖步骤 1（建表）尚未 Completed（当前 Pending）"},
      {"W2", tasks::step_status::Pending{},
       "__DELEGATION_DENIED__:planner_schedule:计划步骤 3 paths=`src/db/schema.sql` 与活跃/暂停委派 `coder:c1`（work_item=W1）的 "
       "`src/db` 相交"},
      {"W3", tasks::step_status::Pending{}, "__DELEGATION_DENIED__:brief_invalid:"},
      {"W1", tasks::step_status::Completed{}, "__DELEGATION_DENIED__:brief_invalid:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.work_item);
    Fixture f;
    f.neighbours->builtin_plan_checks = true;
    f.services->running = {{"W1", "coder:c1"}};
    first.status = c.first_status;
    f.session.execution_plan = plan_of({first, second, third, fourth});
    const std::string answer = f.call("tester", "t", std::nullopt, c.work_item);
    EXPECT_TRUE(answer.starts_with(c.answer)) << answer;
  }
}

TEST(DelegationRegistrationTest, PlansThatLetTheCallThrough) {
  struct Case {
    std::string name;
    tasks::ExecutionPlan plan;
    bool carried_over;
    std::optional<std::string> work_item;
  };
  tasks::PlanStep plain = step(std::nullopt);
  tasks::PlanStep in_progress = step("W1", tasks::step_status::InProgress{});
  in_progress.paths = {"src/login.cpp", " "};
  const std::vector<Case> cases = {
      {"bound step matched trimmed", plan_of({step("W1")}), false, " W1 "},
      {"in progress step", plan_of({in_progress}), false, "W1"},
      {"no scheduling", plan_of({plain}), false, std::nullopt},
      {"carried over plan", plan_of({step("W1")}), true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.session.execution_plan = c.plan;
    f.session.plan_carried_over = c.carried_over;
    // The brief of a work item is read from the project; this one has none, which refuses.
    const std::string answer = f.call("coder", "t", std::nullopt, c.work_item);
    if (c.work_item) {
      EXPECT_TRUE(answer.starts_with("__DELEGATION_DENIED__:brief_invalid:")) << answer;
    } else {
      EXPECT_EQ(answer, "coder");
    }
  }
}

TEST(DelegationRegistrationTest, SameTaskForAnotherAgentAndWorkflowLimits) {
  Fixture f;
  f.add_active("tester:c0", "tester", "Fix  the BUG");
  EXPECT_EQ(f.call("coder", "fix the bug"), "coder");

  struct Case {
    std::string task;
    std::uint64_t parallel;
    bool accepted;
  };
  for (const Case& c : std::vector<Case>{{"[wf:n1] 写测试", 4, true}, {"[wf:n1] 写测试", 0, false}, {"写测试", 4, false}}) {
    SCOPED_TRACE(::testing::Message() << c.task << " " << c.parallel);
    Fixture g;
    g.session.config.task.delegation.max_spawn_depth = 2;
    g.session.config.task.workflow_max_parallel = c.parallel;
    g.add_active("a:1", "a", "x");
    g.add_active("b:1", "b", "y");
    const std::string answer = g.call("coder", c.task);
    EXPECT_EQ(answer, c.accepted ? "coder" : "__DELEGATION_DENIED__:max_spawn_depth");
  }
}

TEST(DelegationRegistrationTest, SameTaskDoneInAnEarlierTurnMayRunAgain) {
  Fixture f;
  f.session.conversation.turn_count = 4;
  f.session.completed_delegations.push_back({"coder", "Coder", "fix the bug", "Fix the bug", 3});
  EXPECT_EQ(f.call("coder", "fix the bug"), "coder");
}

TEST(DelegationRegistrationTest, SameCallIdLogsTheKey) {
  Fixture f;
  f.add_active("coder:call_1", "coder", "another task");
  const config::testing::LogLines log;
  EXPECT_EQ(f.call("coder", "t", "call_1"), "__DELEGATION_DENIED__:agent_busy");
  EXPECT_EQ(log.count("委派 coder:call_1 已在跑，本条延后派发（不标节点 running）"), 1u);
  EXPECT_EQ(log.count("目标 coder 已有在跑委派"), 0u);
}

TEST(DelegationRegistrationTest, RegisteredDelegation) {
  Fixture f;
  config::AgentProfile mine;
  mine.id = "my-dev";
  mine.name = "My Dev";
  f.session.config.custom_agents = {mine};
  f.session.config.task.delegation_worktree = true;
  const config::testing::LogLines log;
  tools::DelegationRequest request;
  request.agent_id = "my-dev";
  request.task = "写 README";
  request.output_schema = "  {\"ok\": bool}  ";
  request.budget.max_calls = 24;
  EXPECT_EQ(register_delegation(f.session, request, "call_9"), "My Dev");
  ASSERT_TRUE(f.session.active_delegations.contains("my-dev:call_9"));
  const ActiveDelegation& d = f.session.active_delegations.at("my-dev:call_9");
  EXPECT_EQ(d.agent_name, "My Dev");
  EXPECT_EQ(d.task, "写 README");
  EXPECT_EQ(d.parent_tool_call_id, "call_9");
  EXPECT_EQ(d.max_tool_calls, 24u);
  EXPECT_EQ(d.recon_budget, 8u);
  EXPECT_TRUE(d.worktree);
  EXPECT_EQ(d.worktree_path, std::filesystem::path("/work/p/.worktrees/my-dev"));
  EXPECT_FALSE(stop_requested(*d.control));
  ASSERT_EQ(d.messages().size(), 1u);  // isolated: the composed task alone
  const std::string first = d.messages()[0].content->get<std::string>();
  EXPECT_TRUE(first.starts_with("写 README")) << first;
  EXPECT_NE(first.find("/work/p/.worktrees/my-dev"), std::string::npos);
  EXPECT_TRUE(first.ends_with("\n\n【结构化输出要求】\n{\"ok\": bool}")) << first;
  EXPECT_TRUE(f.session.running_members->contains("my-dev"));
  const auto agents = tasks::read_background_agents(*f.session.delegation_registry);
  ASSERT_EQ(agents.size(), 1u);
  EXPECT_EQ(agents[0].key, "my-dev:call_9");
  EXPECT_EQ(agents[0].agent_name, "My Dev");
  const auto board = f.board_delegations();
  ASSERT_EQ(board.size(), 1u);
  EXPECT_EQ(board[0].id, "deleg-my-dev:call_9");
  EXPECT_EQ(board[0].title, "📤 委派: 写 README");
  EXPECT_EQ(board[0].assigned_to, "My Dev");
  EXPECT_EQ(board[0].detail, "⏳ 已注册，等待执行");
  EXPECT_EQ(log.count("注册委派: my-dev — 写 README"), 1u);
  EXPECT_EQ(log.count("自定义预算 target=my-dev rounds=32 calls=24 ctx=90%"), 1u);
}

TEST(DelegationRegistrationTest, AWorkflowTaskMarksItsWaitingNodeRunning) {
  struct Case {
    std::string name;
    std::string task;
    bool run;
    std::string status_before;
    std::string status_after;
  };
  for (const Case& c : std::vector<Case>{{"empty status", "[wf:n1] 写测试", true, "", "running"},
                                         {"pending", "[wf:n1] 写测试", true, "pending", "running"},
                                         {"failed stays", "[wf:n1] 写测试", true, "failed", "failed"},
                                         {"no tag", "写测试", true, "", ""},
                                         {"no run", "[wf:n1] 写测试", false, "", ""}}) {
    SCOPED_TRACE(c.name);
    Fixture f;
    tasks::WorkflowDag run;
    run.id = "wf";
    run.nodes.resize(2);
    run.nodes[0].id = "n0";
    run.nodes[1].id = "n1";
    run.nodes[1].status = c.status_before;
    if (c.run) f.session.active_workflow_dag = run;
    ASSERT_EQ(f.call("coder", c.task), "coder");
    if (!c.run) {
      EXPECT_FALSE(f.session.active_workflow_dag.has_value());
      continue;
    }
    EXPECT_EQ(f.session.active_workflow_dag->nodes[1].status, c.status_after);
    EXPECT_EQ(f.session.active_workflow_dag->nodes[0].status, "") << "another node is left alone";
  }
}

TEST(DelegationRegistrationTest, BudgetsAndReadOnlyAllowance) {
  struct Case {
    tools::DelegationLimits limits;
    std::size_t session_rounds;
    std::uint64_t rounds, calls;
    std::uint8_t pct;
    std::uint64_t read_only;
  };
  const std::vector<Case> cases = {
      {{100, std::nullopt, std::nullopt}, 20, 20, 64, 90, 12},
      {{0, std::nullopt, 10}, 8, 1, 64, 20, 12},
      {{std::nullopt, 200, 95}, 8, 32, 64, 90, 12},
      {{std::nullopt, 24, std::nullopt}, 8, 32, 24, 90, 8},
      {{std::nullopt, 6, std::nullopt}, 8, 32, 6, 90, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rounds << " " << c.calls);
    Fixture f;
    f.session.config.task.max_tool_rounds = c.session_rounds;
    tools::DelegationRequest request;
    request.agent_id = "coder";
    request.task = "t";
    request.budget = c.limits;
    ASSERT_EQ(register_delegation(f.session, request, "c"), "coder");
    const ActiveDelegation& d = f.session.active_delegations.at("coder:c");
    EXPECT_EQ(d.max_tool_rounds, c.rounds);
    EXPECT_EQ(d.max_tool_calls, c.calls);
    EXPECT_EQ(d.max_context_pct, c.pct);
    EXPECT_EQ(d.recon_budget, c.read_only);
  }
}

TEST(DelegationRegistrationTest, LowDiskSkipsTheWorktree) {
  Fixture f;
  f.session.config.task.delegation_worktree = true;
  f.neighbours->disk = static_cast<std::uint64_t>(1.9 * static_cast<double>(kGiB));
  ASSERT_EQ(f.call("coder", "t", "c"), "coder");
  const ActiveDelegation& d = f.session.active_delegations.at("coder:c");
  EXPECT_FALSE(d.worktree);
  EXPECT_TRUE(f.neighbours->worktrees.empty());
  EXPECT_NE(d.messages()[0].content->get<std::string>().find("（< 2 GB）"), std::string::npos);
}

}  // namespace
}  // namespace zelt::delegation
