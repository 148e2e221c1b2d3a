#include "ai/tasks/task_checks.hpp"

#include <functional>

#include <gtest/gtest.h>

namespace zelt::tasks {
namespace {

AiTask checks_task(std::string id, std::function<void(AiTask&)> edit = {}) {
  AiTask task;
  task.id = id;
  task.name = "N" + id;
  if (edit) edit(task);
  return task;
}

TaskTrigger completed_trigger(std::string of) { return task_trigger::TaskCompleted{std::move(of), std::nullopt, std::nullopt}; }

TaskTrigger watch_trigger(std::function<void(task_trigger::Watch&)> edit) {
  task_trigger::Watch watch;
  watch.id = "w";
  watch.definition.probe = watch_probe::Shell{"true", std::nullopt, 10};
  edit(watch);
  return watch;
}

TEST(TaskChecks, CyclesTriggersAndReferences) {
  const char* kChain = "任务 DAG 存在环路";
  const char* kTrigger = "任务触发订阅存在环路（任务完成事件互相触发会无限执行）";
  const struct {
    const char* what;
    std::vector<AiTask> tasks;
    const char* error;  // none: valid
  } cases[] = {
      {"a task following itself", {checks_task("a", [](AiTask& t) { t.on_failure = {"a"}; })}, kChain},
      {"A to B to A",
       {checks_task("a", [](AiTask& t) { t.on_success = {"b"}; }),
        checks_task("b", [](AiTask& t) { t.on_failure = {"a"}; })},
       kChain},
      {"waiting for itself", {checks_task("a", [](AiTask& t) { t.triggers = {completed_trigger("a")}; })}, kTrigger},
      {"waiting for each other",
       {checks_task("a", [](AiTask& t) { t.triggers = {completed_trigger("b")}; }),
        checks_task("b", [](AiTask& t) { t.triggers = {completed_trigger("a")}; })},
       kTrigger},
      {"a chain and a subscription are different graphs",
       {checks_task("a",
                    [](AiTask& t) {
                      t.on_success = {"b"};
                      t.triggers = {completed_trigger("b")};
                    }),
        checks_task("b")},
       nullptr},
      {"unknown ids in triggers are ignored",
       {checks_task("a", [](AiTask& t) { t.triggers = {completed_trigger("ghost")}; })}, nullptr},
      {"a missing reference, the first one named",
       {checks_task("a",
                    [](AiTask& t) {
                      t.on_success = {"a2"};
                      t.depends_on = {"ghost", "other"};
                    }),
        checks_task("a2")},
       "任务「Na」引用了不存在的任务 ID: ghost"},
      {"webhook without secret",
       {checks_task("a", [](AiTask& t) { t.triggers = {task_trigger::Webhook{"id", "", {}, {}}}; })},
       "任务「Na」的 Webhook 触发器缺少 id 或 secret"},
      {"webhook with a blank id",
       {checks_task("a", [](AiTask& t) { t.triggers = {task_trigger::Webhook{" ", "s", {}, {}}}; })},
       "任务「Na」的 Webhook 触发器缺少 id 或 secret"},
      {"health check URL",
       {checks_task("a",
                    [](AiTask& t) {
                      task_trigger::HealthCheck h;
                      h.url = " http://x";
                      t.triggers = {h};
                    })},
       "任务「Na」的健康检查 URL 需以 http:// 或 https:// 开头"},
      {"watch id", {checks_task("a", [](AiTask& t) { t.triggers = {watch_trigger([](auto& w) { w.id = ""; })}; })},
       "任务「Na」的 Watch 触发器缺少 id"},
      {"watch http",
       {checks_task("a",
                    [](AiTask& t) {
                      t.triggers = {watch_trigger([](auto& w) { w.definition.probe = watch_probe::Http{"ftp://x", 10}; })};
                    })},
       "任务「Na」的 Watch HTTP URL 需以 http:// 或 https:// 开头"},
      {"watch shell",
       {checks_task("a",
                    [](AiTask& t) {
                      t.triggers = {watch_trigger(
                          [](auto& w) { w.definition.probe = watch_probe::Shell{"  ", std::nullopt, 10}; })};
                    })},
       "任务「Na」的 Watch shell 命令不能为空"},
      {"watch file",
       {checks_task("a",
                    [](AiTask& t) {
                      t.triggers = {watch_trigger([](auto& w) { w.definition.probe = watch_probe::ReadFile{""}; })};
                    })},
       "任务「Na」的 Watch 文件路径不能为空"},
      {"watch fix",
       {checks_task("a",
                    [](AiTask& t) {
                      t.triggers = {watch_trigger([](auto& w) { w.definition.on_issue.auto_fix = {{"ok", 10}, {" ", 10}}; })};
                    })},
       "任务「Na」的 Watch 自动修复命令不能为空"},
      {"triggers before references",
       {checks_task("a",
                    [](AiTask& t) {
                      t.depends_on = {"ghost"};
                      t.triggers = {task_trigger::Webhook{"", "", {}, {}}};
                    })},
       "任务「Na」的 Webhook 触发器缺少 id 或 secret"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto result = validate_tasks(c.tasks);
    if (c.error == nullptr) {
      EXPECT_TRUE(result) << result.error().message;
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().message, c.error);
    }
  }
}

}  // namespace
}  // namespace zelt::tasks
