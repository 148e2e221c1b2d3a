#include "ai/session/task_notices.hpp"

#include <gtest/gtest.h>

#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"

namespace zelt::session {
namespace {

namespace ts = tasks::task_status;
namespace ss = tasks::step_status;

constexpr std::int64_t kNow = 1741348800;

const std::string kHeading = "## 当前任务面板";
const std::string kRule =
    "**⚠️ 已完成(✅)的任务禁止重新执行。🔄/⏸ 是上一轮留下的状态，不构成本轮指令：仅当用户当前消息明确要求继续时才处理；"
    "否则先回答当前问题，不要自动接着做旧任务。不要创建与已完成任务重复的子任务。**";
const std::string kUnconfirmed =
    "**❓ 未确认 —— 上一个回合结束时它还是「进行中」，系统手里并没有「做完了」的证据（既不是完成、也不是失败）。"
    "先用工具核实（读文件 / 跑测试 / 查输出）再下结论：做完就标 ✅，没做完就接着做，做不了就标 ❌ 或 🚫。"
    "不要当成已完成，也不要整段重做。**仅当本轮指令与它相关时才处理**；否则先响应用户当前要求，别把旧任务当成新指令。**";
const std::string kTip =
    "💡 读/写/测试等工具进度由系统自动同步。仅复杂多步任务才需 `update_workflow(mode=task)` 建立里程碑；"
    "简单问答/单封邮件不必调用。";

tasks::TaskItem task(std::string title, tasks::TaskStatus status, std::int64_t age_secs = 0,
                     std::optional<std::string> conversation = std::nullopt) {
  tasks::TaskItem item;
  item.id = title;
  item.title = std::move(title);
  item.status = std::move(status);
  item.created_at_secs = kNow - age_secs;
  item.conversation_id = std::move(conversation);
  return item;
}

Session session_with_board(std::vector<tasks::TaskItem> items, std::optional<std::string> current = std::nullopt) {
  Session session;
  std::lock_guard lock(session.task_board->mu);
  session.task_board->tasks = std::move(items);
  session.task_board->current_conversation_id = std::move(current);
  return session;
}

TEST(TaskBoardNotice, ListsVisibleTasksWithLabelsAgesAndChildren) {
  auto parent = task("build", ts::InProgress{}, 120, "t1");
  auto child = task("compile", ts::Completed{});
  child.detail = "ok";
  parent.children = {child, task("link", ts::Failed{"ld"})};
  const Session session = session_with_board(
      {parent, task("old", ts::Obsolete{}), task("elsewhere", ts::Pending{}, 0, "t2"),
       task("blocked", ts::Blocked{"waits"}, 7200), task("failed", ts::Failed{"x"}, 200000, ""),
       task("todo", ts::Pending{}, 5)},
      "t1");
  EXPECT_EQ(render_task_board_notice(session, kNow),
            kHeading + "\n" + kRule +
                "\n- 🔄 进行中: build (2 分钟前)\n    ✅ compile → ok\n    ❌ link\n"
                "- 🚫 阻塞: waits: blocked (2 小时前)\n- ❌ 失败: x: failed (2 天前)\n- ⏸ 待处理: todo (5 秒前)\n" +
                kTip);
}

TEST(TaskBoardNotice, EmptyWhenNothingIsVisible) {
  const struct {
    const char* name;
    std::vector<tasks::TaskItem> items;
    std::optional<std::string> current;
  } cases[] = {
      {"no tasks", {}, "t1"},
      {"only obsolete tasks", {task("a", ts::Obsolete{}), task("b", ts::Obsolete{}, 0, "t1")}, "t1"},
      {"only other conversations' tasks", {task("a", ts::Pending{}, 0, "t2")}, "t1"},
      {"tagged tasks without a current conversation", {task("a", ts::Pending{}, 0, "t1")}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(render_task_board_notice(session_with_board(c.items, c.current), kNow), "");
  }
}

TEST(TaskBoardNotice, AgesAtTheUnitBoundaries) {
  const struct {
    std::int64_t age;
    const char* text;
  } cases[] = {{59, "59 秒前"}, {60, "1 分钟前"}, {86400, "1 天前"}, {-30, "0 秒前"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.age);
    const auto notice = render_task_board_notice(session_with_board({task("a", ts::Pending{}, c.age)}), kNow);
    EXPECT_NE(notice.find(std::string("- ⏸ 待处理: a (") + c.text + ")\n"), std::string::npos) << notice;
  }
}

TEST(TaskBoardNotice, AnUnconfirmedTaskOrChildAddsTheParagraph) {
  auto parent = task("a", ts::Completed{});
  parent.children = {task("child", ts::Unconfirmed{})};
  const struct {
    const char* name;
    std::vector<tasks::TaskItem> items;
    bool paragraph;
  } cases[] = {
      {"unconfirmed child", {parent}, true},
      {"unconfirmed task", {task("b", ts::Unconfirmed{})}, true},
      {"hidden unconfirmed task", {task("b", ts::Unconfirmed{}, 0, "t9"), task("c", ts::Pending{})}, false},
      {"none", {task("c", ts::Pending{})}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto notice = render_task_board_notice(session_with_board(c.items, "t1"), kNow);
    EXPECT_EQ(notice.rfind(kHeading + "\n" + kRule + "\n" + kUnconfirmed + "\n", 0) == 0, c.paragraph) << notice;
  }
  EXPECT_NE(render_task_board_notice(session_with_board({parent}), kNow).find("    ❓ child\n"), std::string::npos);
}

tasks::PlanStep step(std::uint64_t id, std::string description, tasks::StepStatus status) {
  tasks::PlanStep s;
  s.step_id = id;
  s.description = std::move(description);
  s.status = std::move(status);
  return s;
}

tasks::PlanEvidence evidence(std::string summary) {
  tasks::PlanEvidence e;
  e.kind = "test";
  e.summary = std::move(summary);
  return e;
}

class DelegatingServices : public SessionServices {
 public:
  std::vector<tasks::BoundDelegation> delegations;
  std::vector<tasks::BoundDelegation> background_delegations(const Session&) override { return delegations; }
};

TEST(PlanNotice, StepsWithStatesEstimatesEvidenceAndTheTip) {
  Session session;
  EXPECT_EQ(render_plan_notice(session), "") << "no plan, no notice";

  tasks::ExecutionPlan plan;
  auto read = step(1, "read code", ss::Completed{});
  read.expected_tool = "Read";
  read.expected_tool_calls = 3;
  read.context_need = "low";
  auto write = step(2, "write code", ss::InProgress{});
  write.expected_tool_calls = 2;
  write.work_item_id = "w1";
  auto test = step(3, "run tests", ss::Pending{});
  test.context_need = "high";
  plan.steps = {read, write, test, step(4, "docs", ss::Skipped{}), step(5, "deploy", ss::Failed{"no access"})};
  plan.total = 5;
  plan.completed = 1;
  plan.failed = 1;
  plan.evidence[1] = {evidence("a"), evidence("b"), evidence("c")};
  plan.evidence[2] = {evidence("d"), evidence("e")};
  session.execution_plan = plan;
  EXPECT_EQ(render_plan_notice(session),
            "\n\n## 当前执行计划\n计划 1/5 已完成，1 失败\n"
            "- ✅ read code → Read（预计 ~3 次工具 · low） [证据: a；b…]\n"
            "- 🔄 write code（预计 ~2 次工具） [证据: d；e]\n"
            "- ⏸ run tests（context high）\n"
            "- ⏭ docs\n"
            "- ❌ deploy: no access\n"
            "💡 按计划逐步执行，完成后用 update_workflow(mode=plan, action=complete|fail|skip) 更新步骤；"
            "medium/high DoD 完成时需在 detail 带 evidence 对象。");
}

TEST(PlanNotice, UnboundDelegationsWarnAndACarriedOverPlanSaysSo) {
  auto services = std::make_shared<DelegatingServices>();
  services->delegations = {{" w1 ", "d1"}, {"  ", "d2"}, {"w9", "d3"}};
  Session session;
  session.services = services;
  tasks::ExecutionPlan plan;
  auto bound = step(1, "a", ss::Pending{});
  bound.work_item_id = "w1";
  plan.steps = {bound};
  plan.total = 1;
  session.execution_plan = plan;
  session.plan_carried_over = true;
  EXPECT_EQ(collect_background_agents(session),
            (std::vector<tasks::BoundDelegation>{{"w1", "d1"}, {"w9", "d3"}}));
  EXPECT_EQ(render_plan_notice(session),
            "\n\n## 当前执行计划\n计划 0/1 已完成\n- ⏸ a\n"
            "⚠ 活跃/暂停委派 `d3` 仍绑定 work_item=`w9`，但当前计划步骤未再绑定该工作项；委派结局将无法自动推进计划步。\n"
            "💡 这是**之前回合**留下的计划，不是本轮用户指令。仅当用户当前消息**明确要求**继续/执行该计划时才推进；"
            "否则先处理当前指令，不要自动接着做。用户明确要求继续后，用 update_workflow(mode=plan, action=…) 更新步骤。");
}

// The built-in services read the session's own delegations: the running ones, then the paused
// scenes, each with the work item it is bound to.
TEST(PlanNotice, TheSessionsRunningAndPausedDelegationsAreTheBackgroundAgents) {
  Session session;
  session.active_delegations["d1"].work_item_id = " w1 ";
  session.active_delegations["d2"];  // bound to no work item
  session.paused_delegations["d3"].delegation.work_item_id = "w3";
  EXPECT_EQ(collect_background_agents(session), (std::vector<tasks::BoundDelegation>{{"w1", "d1"}, {"w3", "d3"}}));
  tasks::ExecutionPlan plan;
  plan.steps = {step(1, "a", ss::Pending{})};
  plan.steps[0].work_item_id = "w1";
  plan.total = 1;
  session.execution_plan = plan;
  EXPECT_NE(render_plan_notice(session).find("⚠ 活跃/暂停委派 `d3` 仍绑定 work_item=`w3`"), std::string::npos);
}

TEST(TaskContractNotice, FullContract) {
  tasks::TaskContract contract;
  contract.goal = "ship the release";
  contract.acceptance = {{"a1", "tests pass", "test", std::nullopt}, {"a2", "docs updated", "file", std::nullopt}};
  contract.constraints.allowed_paths = {"src", "docs"};
  contract.constraints.forbidden = {"rm -rf"};
  contract.iteration_policy = {3, 2, "stop"};
  contract.version = 2;
  contract.source = "plan";
  contract.approved_by = "plan";
  EXPECT_EQ(render_task_contract(contract),
            "\n\n## 当前任务契约\n目标: ship the release\n验收: a1) tests pass；a2) docs updated\n"
            "约束: 允许路径 src, docs；禁止 rm -rf\n迭代: 最多 3 次尝试 / 2 次验证重试；失败动作 stop\n"
            "状态: v2 · 来源 plan · 由计划派生\n");
}

TEST(TaskContractNotice, CutsListsAndApprovalLabels) {
  tasks::TaskContract contract;
  contract.goal = std::string(301, 'g');
  for (int i = 1; i <= 9; ++i)
    contract.acceptance.push_back({"c" + std::to_string(i), i == 1 ? std::string(121, 'd') : "d", "", std::nullopt});
  contract.constraints.non_goals = {"ui"};
  contract.source = "auto";
  const std::string text = render_task_contract(contract);
  EXPECT_NE(text.find("目标: " + std::string(300, 'g') + "…\n"), std::string::npos);
  EXPECT_NE(text.find("验收: c1) " + std::string(120, 'd') + "…；c2) d；c3) d；c4) d；c5) d；c6) d；c7) d；c8) d；…等 9 项\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("c9)"), std::string::npos);
  EXPECT_NE(text.find("约束: 非目标 ui\n"), std::string::npos);
  EXPECT_NE(text.find("迭代: 最多 2 次尝试 / 1 次验证重试；失败动作 ask\n"), std::string::npos);

  const struct {
    std::optional<std::string> approved_by;
    const char* label;
  } cases[] = {{std::nullopt, "待确认"}, {"user", "用户已确认"}, {"plan", "由计划派生"}, {"auto", "auto"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    tasks::TaskContract bare;
    bare.approved_by = c.approved_by;
    EXPECT_EQ(render_task_contract(bare), std::string("\n\n## 当前任务契约\n目标: \n迭代: 最多 2 次尝试 / 1 次验证重试；失败动作 ask\n"
                                                      "状态: v0 · 来源  · ") +
                                              c.label + "\n");
  }
}

}  // namespace
}  // namespace zelt::session
