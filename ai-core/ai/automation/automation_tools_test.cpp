// The automation tools' texts on a real task store and workflow folder, and their place in the
// tool body table.
#include "ai/automation/automation_tools.hpp"

#include <gtest/gtest.h>

#include "ai/automation/automation_testing.hpp"
#include "ai/tool_catalog/execute/tool_body_registry.hpp"

namespace zelt::automation {
namespace {

using tasks::AiTask;

class AutomationToolsTest : public testing::AutomationTest {};

TEST_F(AutomationToolsTest, ListWithNothingAndWithAMirrorTask) {
  EXPECT_EQ(automation_list_text(),
            "自动化任务：\n  （无定时任务）\n\n磁盘工作流调度（YAML schedule 字段）：\n  （无 schedule.cron 工作流）");

  put_scheduled("build", "0 9 * * *");
  put_scheduled("plain", "");
  put_workflow("broken.yaml", "id: [");
  store_tasks({interval_task("manual")});
  const std::string text = automation_list_text();
  const auto next = *tasks::find_task_by_id(tasks::load_task_store().tasks, "wf-schedule-build")->next_run_at;
  EXPECT_EQ(text, "自动化任务：\n"
                  "  - [task] id=manual «task manual» 每 30 分钟 enabled=true next=4102444800\n"
                  "  - [workflow] id=wf-schedule-build «Workflow: build» Cron 0 0 9 * * *（服务器本地时区） "
                  "workflow_id=build enabled=true next=" +
                      std::to_string(next) +
                      "\n\n磁盘工作流调度（YAML schedule 字段）：\n  - workflow `build` cron=0 9 * * * enabled=true");
}

TEST_F(AutomationToolsTest, StatusByWorkflowIdTaskIdAndDefinition) {
  put_scheduled("build", "0 9 * * *");
  put_workflow("plain.yaml", "id: plain\ndescription: 手动\nnodes:\n  - {id: a, agent_id: coder, task: t}\n");
  const auto by_workflow = automation_status_text("", "build");
  ASSERT_TRUE(by_workflow) << by_workflow.error().message;
  EXPECT_EQ(*by_workflow,
            "id: wf-schedule-build\n名称: Workflow: build\n类型: workflow\nAgent: coder\n"
            "调度: Cron 0 0 9 * * *（服务器本地时区）\n启用: true\nworkflow_id: build\n来源: workflow_schedule\n"
            "依赖: \n链式成功: \n链式失败: \n注入上游: false\n尚无执行记录");

  AiTask manual = interval_task("manual");
  manual.depends_on = {"a", "b"};
  manual.recent_results.push_back(tasks::TaskResult{});
  manual.recent_results.front().success = true;
  manual.recent_results.front().completed_at = 77;
  manual.recent_results.front().output = "四字";
  store_tasks({manual});
  const auto by_task = automation_status_text("manual", "ignored");
  ASSERT_TRUE(by_task);
  EXPECT_NE(by_task->find("类型: prompt\n"), std::string::npos);
  EXPECT_NE(by_task->find("来源: manual\n依赖: a, b\n"), std::string::npos);
  EXPECT_TRUE(by_task->ends_with("最近: success=true at=77 output_len=6")) << *by_task;

  EXPECT_EQ(*automation_status_text("ghost", "plain"),
            "工作流 `plain` 存在但未绑定定时任务。\n描述: 手动\n节点: 1\n无 schedule 字段");
  const struct {
    const char* task_id;
    const char* workflow_id;
    const char* error;
  } refusals[] = {{"", "", "请提供 task_id 或 workflow_id"},
                  {"ghost", "", "未找到匹配的自动化任务"},
                  {"", "missing", "未找到匹配的自动化任务"}};
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(automation_status_text(c.task_id, c.workflow_id).error().message, c.error);
  }
}

TEST_F(AutomationToolsTest, BodiesAreRegisteredForTheirDispatchNames) {
  register_automation_tool_bodies();
  const auto status = tools::find_tool_body("automation_status", tools::ToolRoad::Dispatcher);
  ASSERT_TRUE(status);
  const nlohmann::json arguments = {{"task_id", 5}};
  const tools::ToolContext context;
  const auto outcome = status(tools::ToolBodyCall{"automation_status", "automation_status", arguments, context});
  EXPECT_EQ(outcome, tools::ToolBodyOutcome::failed("请提供 task_id 或 workflow_id"));
  EXPECT_TRUE(tools::find_tool_body("automation_list", tools::ToolRoad::Dispatcher));
}

}  // namespace
}  // namespace zelt::automation
