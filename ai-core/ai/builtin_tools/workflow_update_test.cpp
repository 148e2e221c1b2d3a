#include "ai/builtin_tools/workflow_update.hpp"

#include <gtest/gtest.h>

namespace zelt::tools::builtin {
namespace {

TEST(UpdateWorkflow, MarkerLayouts) {
  const struct {
    nlohmann::json arguments;
    std::string marker;
  } cases[] = {
      {{{"mode", "plan"}, {"action", "complete"}, {"step_id", 3}},
       "__EXECUTION_PLAN__\ncomplete\n3\n\n\n"},
      {{{"mode", "plan"}, {"action", "complete"}, {"step_id", "3"}, {"force", false}},
       "__EXECUTION_PLAN__\ncomplete\n\n\n\n"},
      {{{"mode", "plan"}, {"action", "create"}, {"detail", {{"steps", {"a", "b"}}}}, {"force", true}},
       "__EXECUTION_PLAN__\ncreate\n\n{\"steps\":[\"a\",\"b\"]}\nforce=true\n"},
      {{{"mode", "plan"}, {"action", "revise"}, {"detail", "one\ntwo"}},
       "__EXECUTION_PLAN__\nrevise\n\none\ntwo\n\n"},
      {{{"mode", "task"}, {"action", "begin"}}, "__TASK_BOARD__\nbegin\n\n\n\n\n"},
      {{{"mode", "task"}, {"action", "subtask"}, {"task_id", "t2"}, {"title", "Write"}, {"parent_id", "t1"},
        {"detail", 5}, {"agent_id", "coder"}},
       "__TASK_BOARD__\nsubtask\nt2\nWrite\nt1\n5\ncoder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.dump());
    EXPECT_EQ(update_workflow(c.arguments), c.marker);
  }
}

TEST(UpdateWorkflow, TheInternalNamesGiveTheSameMarkers) {
  EXPECT_EQ(report_execution_plan({{"action", "clear"}}), "__EXECUTION_PLAN__\nclear\n\n\n\n");
  EXPECT_EQ(report_task_progress({{"action", "done"}, {"task_id", "t1"}}), "__TASK_BOARD__\ndone\nt1\n\n\n\n");
}

TEST(UpdateWorkflow, ArgumentErrors) {
  const struct {
    nlohmann::json arguments;
    std::string error;
  } cases[] = {
      {nlohmann::json::object(), "缺少 `mode`"},
      {{{"mode", 1}}, "缺少 `mode`"},
      {{{"mode", "Plan"}, {"action", "create"}}, "未知 mode `Plan`，请用 plan 或 task"},
      {{{"mode", "task"}}, "缺少 `action`"},
      {{{"mode", "plan"}, {"action", 2}}, "缺少 `action`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.dump());
    EXPECT_EQ(update_workflow(c.arguments), std::unexpected(c.error));
  }
}

}  // namespace
}  // namespace zelt::tools::builtin
