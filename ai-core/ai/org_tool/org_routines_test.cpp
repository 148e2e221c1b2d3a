#include "ai/org_tool/org_routines.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/agent_org/org_folder.hpp"
#include "ai/agent_org/org_lifecycle.hpp"
#include "ai/org_tool/org_tool_testing.hpp"
#include "ai/tasks/task_store.hpp"

namespace zelt::agent_org {
namespace {

using nlohmann::json;

class OrgRoutines : public testing::OrgToolProject {
 protected:
  void SetUp() override {
    tasks::save_tasks({});
    init_factory();
    auto org = resolve_current_org(root(), "software-factory");
    ASSERT_TRUE(org);
    org->routines.push_back({.id = "retro", .role = "nobody", .schedule = " ", .description = ""});
    ASSERT_TRUE(save_org_definition(root(), *org));
  }
  std::vector<tasks::AiTask> routine_tasks() const {
    std::vector<tasks::AiTask> found;
    for (auto& task : tasks::load_task_store().tasks)
      if (task.automation_source && task.automation_source->starts_with("org_routine:")) found.push_back(task);
    return found;
  }
};

TEST_F(OrgRoutines, SyncCreatesOnceThenUpdatesKeepingTheUsersSwitch) {
  EXPECT_EQ(org_routines_text(root(), "software-factory").value_or("?"),
            "org `software-factory` routines（2 条）："
            "\n- standup · role=firstmate → agent=firstmate · schedule=0 9 * * 1-5 · synced=no · 汇总昨日工作项、今日计划与阻塞项"
            "\n- retro · role=nobody → agent=firstmate · schedule=0 9 * * 1-5 · synced=no");
  EXPECT_EQ(write({{"action", "routine_sync"}}), "✅ org `software-factory` routines 已同步：新建 2、更新 0（共 2 条）。");
  auto made = routine_tasks();
  ASSERT_EQ(made.size(), 2u);
  const tasks::AiTask& retro = made[1];
  EXPECT_EQ(retro.name, "[software-factory] retro");
  EXPECT_EQ(retro.automation_source, "org_routine:software-factory:retro");
  EXPECT_EQ(retro.agent_id, "firstmate");  // no such role: the coordinator's value
  EXPECT_EQ(retro.schedule, tasks::TaskSchedule(tasks::task_schedule::Cron{"0 0 9 * * 1-5", std::nullopt}));
  EXPECT_EQ(retro.prompt,
            "Agent Org routine `software-factory:retro`（role=nobody → agent=firstmate，schedule=）。\n"
            "任务：按组织惯例执行本轮例行工作并汇报。\n完成后把结果写入 agent_org（工作项/共享记忆）并向用户汇报；高风险动作仍需用户批准。");

  tasks::AiTaskStore store = tasks::load_task_store();
  tasks::set_task_enabled(store, retro.id, false);
  EXPECT_EQ(write({{"action", "routine_sync"}}), "✅ org `software-factory` routines 已同步：新建 0、更新 2（共 2 条）。");
  const auto again = routine_tasks();
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[1].id, retro.id);
  EXPECT_FALSE(again[1].enabled);
  EXPECT_TRUE(again[0].enabled);
  const std::string listed = read({{"action", "routine_list"}});
  EXPECT_NE(listed.find(fmt::format("synced=yes (task_id={}, enabled=false)", retro.id)), std::string::npos) << listed;
}

TEST_F(OrgRoutines, NoRoutinesAndARoleWithoutAgent) {
  auto org = resolve_current_org(root(), "software-factory");
  ASSERT_TRUE(org);
  org->routines.clear();
  ASSERT_TRUE(save_org_definition(root(), *org));
  EXPECT_EQ(sync_org_routines(root(), "software-factory").value_or("?"), "org `software-factory` 没有配置 routines，未创建任务。");
  EXPECT_EQ(org_routines_text(root(), "software-factory").value_or("?"), "org `software-factory` 没有配置 routines。");
  org->coordinator = "firstmate";
  org->routines.push_back({.id = "r", .role = "scout"});
  org->roles[1].agent = " ";  // validation would refuse it; the file is written as it stands
  ASSERT_TRUE(write_org_file(org_folder() / "org.json", org_definition_file_text(*org)));
  const auto synced = sync_org_routines(root(), "software-factory");
  ASSERT_FALSE(synced);
  EXPECT_EQ(synced.error(), "routine `r` 的角色 `scout` 无法解析到 agent");
  EXPECT_TRUE(routine_tasks().empty());
}

}  // namespace
}  // namespace zelt::agent_org
