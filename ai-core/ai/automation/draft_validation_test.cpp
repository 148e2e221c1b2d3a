// The draft checks: one row per rule case, each giving the codes (and fields) the rules raise.
#include "ai/automation/draft_validation.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "ai/automation/automation_testing.hpp"
#include "ai/config/ai_config.hpp"

namespace zelt::automation {
namespace {

namespace s = tasks::task_schedule;

std::vector<std::string> validation_test_codes(const std::vector<tasks::ValidationIssue>& issues) {
  std::vector<std::string> codes;
  for (const auto& issue : issues) codes.push_back(issue.code + "@" + issue.field);
  return codes;
}

tasks::NewTaskSpec validation_test_task() {
  tasks::NewTaskSpec task;
  task.name = "日报";
  task.agent_id = "assistant";
  task.prompt = "写日报";
  task.schedule = s::Interval{30};
  task.budget.max_tokens = 1000;
  return task;
}

class DraftValidationTest : public testing::AutomationTest {
 protected:
  config::AiConfig config_;
};

TEST_F(DraftValidationTest, TaskRules) {
  put_scheduled("existing", "");
  const struct {
    const char* name;
    std::function<void(tasks::NewTaskSpec&)> change;
    std::vector<std::string> codes;
  } cases[] = {
      {"clean", [](auto&) {}, {}},
      {"blank name, workflow instead of prompt",
       [](auto& t) {
         t.name = "  ";
         t.prompt = "";
         t.workflow_id = "existing";
       },
       {"task_name_empty@name"}},
      {"no prompt, missing workflow",
       [](auto& t) {
         t.prompt = " ";
         t.workflow_id = "ghost";
       },
       {"task_workflow_missing@workflow_id"}},
      {"no prompt at all", [](auto& t) { t.prompt = ""; }, {"task_prompt_or_workflow_missing@prompt"}},
      {"reviewer with spaces", [](auto& t) { t.agent_id = " reviewer "; }, {}},
      {"Reviewer", [](auto& t) { t.agent_id = "Reviewer"; }, {"task_agent_unknown@agent_id"}},
      {"interval 4", [](auto& t) { t.schedule = s::Interval{4}; }, {"schedule_interval_too_short@schedule"}},
      {"interval 5", [](auto& t) { t.schedule = s::Interval{5}; }, {"schedule_high_frequency@schedule"}},
      {"interval 15", [](auto& t) { t.schedule = s::Interval{15}; }, {}},
      {"daily 24", [](auto& t) { t.schedule = s::Daily{24, 0, std::nullopt}; }, {"schedule_time_invalid@schedule"}},
      {"weekly 7", [](auto& t) { t.schedule = s::Weekly{7, 9, 0, std::nullopt}; }, {"schedule_time_invalid@schedule"}},
      {"bad cron and zone",
       [](auto& t) { t.schedule = s::Cron{"nope", "+05:30"}; },
       {"schedule_cron_invalid@schedule", "schedule_timezone_invalid@schedule"}},
      {"once at now", [](auto& t) { t.schedule = s::Once{0, std::nullopt}; }, {"schedule_once_in_past@schedule"}},
      {"notify twice unconfigured",
       [](auto& t) { t.notify = {tasks::NotifyChannel::Telegram, tasks::NotifyChannel::StatusBar,
                                 tasks::NotifyChannel::Telegram}; },
       {"task_notify_unconfigured@notify", "task_notify_unconfigured@notify"}},
      {"a trigger", [](auto& t) { t.triggers.push_back(tasks::TaskTrigger{}); }, {"task_triggers_unsupported@triggers"}},
      {"run on create, no budget, all tools",
       [](auto& t) {
         t.run_on_create = true;
         t.budget = {};
         t.run_policy.allow_all_tools = true;
       },
       {"task_run_on_create_ignored@run_on_create", "task_budget_unlimited@budget", "task_run_policy_all_tools@run_policy"}},
      {"a token in the prompt",
       [](auto& t) { t.prompt = "用 ghp_abcdefghijklmnopqrstuvwxyz0123456789AB 推送"; },
       {std::string("task_secret_detected@") + tasks::kDraftDefinitionKey}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tasks::NewTaskSpec task = validation_test_task();
    c.change(task);
    EXPECT_EQ(validation_test_codes(validate_task_spec(config_, task)), c.codes);
  }
  const auto five = validate_task_spec(config_, [] {
    auto t = validation_test_task();
    t.schedule = s::Interval{5};
    return t;
  }());
  EXPECT_EQ(five.at(0).message, "间隔 5 分钟低于 15 分钟，无人值守成本/噪音风险较高");
}

TEST_F(DraftValidationTest, WorkflowRules) {
  const auto node = [](std::string id, std::vector<std::string> deps = {}) {
    return tasks::WorkflowFileNode{std::move(id), "developer", "做", std::move(deps), false, 0, {}};
  };
  const auto run = [&](const tasks::WorkflowFile& workflow) {
    return validation_test_codes(validate_workflow_file(config_, workflow));
  };
  EXPECT_EQ(run({"w", "", {node("a")}, std::nullopt}), std::vector<std::string>{});
  EXPECT_EQ(run({" ", "", {}, std::nullopt}), (std::vector<std::string>{"workflow_id_empty@id", "workflow_no_nodes@nodes",
                                                                         "workflow_dag_invalid@nodes"}));

  tasks::WorkflowFile many{"w", "", {}, std::nullopt};
  for (int i = 0; i < 64; ++i) many.nodes.push_back(node("n" + std::to_string(i)));
  EXPECT_EQ(run(many), std::vector<std::string>{});
  many.nodes.push_back(node("n64"));
  const auto too_many = validate_workflow_file(config_, many);
  ASSERT_FALSE(too_many.empty());
  EXPECT_EQ(too_many.at(0).message, "节点数 65 超过上限 64");

  tasks::WorkflowFile odd{"w", "", {node("a"), node("a"), node("b")}, tasks::WorkflowSchedule{"bad", std::nullopt, true}};
  odd.nodes[2].task = std::string(16384, 'x');
  odd.nodes[2].output_gates = {"out/ok.txt", "../up.txt", "/abs.txt"};
  odd.nodes[2].agent_id = "nobody";
  const auto codes = run(odd);
  EXPECT_EQ(codes, (std::vector<std::string>{"workflow_node_duplicate@nodes.a", "workflow_agent_unknown@nodes.b.agent_id",
                                             "workflow_gate_outside_project@nodes.b.output_gates",
                                             "workflow_gate_outside_project@nodes.b.output_gates",
                                             "workflow_dag_invalid@nodes", "schedule_cron_invalid@schedule.cron"}));
  odd.nodes[2].task = std::string(16385, 'x');
  EXPECT_EQ(run(odd).at(1), "workflow_node_task_too_large@nodes.b.task");
}

}  // namespace
}  // namespace zelt::automation
