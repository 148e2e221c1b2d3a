#include "agent/server/task_scheduler_loop.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

#include "ai/config/ai_config.hpp"
#include "ai/config_store/config_store.hpp"
#include "ai/tasks/task_store_testing.hpp"
#include "ai/tool_catalog/execute/ide_snapshot.hpp"
#include "base/testing/scoped_temp_dir.hpp"
#include "task-governor/scheduler_wake.hpp"

namespace zelt::server {
namespace {

class SchedulerCycleTest : public tasks::testing::TaskStoreTest {
 protected:
  void SetUp() override {
    TaskStoreTest::SetUp();
    tools::reset_ide_snapshot_hash();
  }
  static void save_config(bool enabled, std::optional<std::string> project_root = std::nullopt) {
    config::AiConfig config;
    config.enabled = enabled;
    config.project_root = std::move(project_root);
    ASSERT_TRUE(config_store::save_ai_config(config));
  }
};

TEST_F(SchedulerCycleTest, TheRunContextComesFromTheConfigurationThenTheIdeState) {
  zelt::testing::ScopedTempDir project;
  zelt::testing::ScopedTempDir opened;
  std::ofstream(project / "AGENTS.md") << "rules";
  config::AiConfig config;
  config.project_root = project.path().string();
  const std::filesystem::path canonical = std::filesystem::canonical(project.path());

  tasks::TaskRunContext context = build_task_run_context(config);
  EXPECT_EQ(context.project_root, project.path().string());
  EXPECT_EQ(context.authorized_roots, (std::vector<std::filesystem::path>{canonical}));
  EXPECT_EQ(context.tool_categories, (std::vector<std::string>{"project", "shell", "extension"}));
  EXPECT_TRUE(context.has_instruction_file);

  config.project_root = opened.path().string();
  EXPECT_FALSE(build_task_run_context(config).has_instruction_file);

  // The IDE's saved state: its root replaces the configured one, its open roots are added once.
  chat::AppStateSnapshot snapshot;
  snapshot.project_root = opened.path().string();
  snapshot.open_project_roots = {canonical.string(), opened.path().string()};
  snapshot.has_agent_md = true;
  tools::save_ide_snapshot(snapshot);
  config.project_root = project.path().string();
  context = build_task_run_context(config);
  EXPECT_EQ(context.project_root, opened.path().string());
  EXPECT_EQ(context.authorized_roots, (std::vector<std::filesystem::path>{canonical, opened.path()}));
  EXPECT_TRUE(context.has_instruction_file);
}

TEST_F(SchedulerCycleTest, TheCycleSetsTheActiveFlagByTheSwitchAndTheLock) {
  tasks::AiTask late = interval_task("late");
  late.next_run_at = 1000;  // long missed, caught up by skipping
  store_tasks({late});

  save_config(false);
  tasks::SchedulerRunner runner = tasks::new_scheduler_runner();
  governor::set_scheduler_active(true);
  run_task_scheduler_cycle(runner);
  EXPECT_FALSE(governor::scheduler_active());
  EXPECT_EQ(tasks::load_task_store().tasks.at(0).next_run_at, 1000);  // the switch stops before the store

  save_config(true);
  {
    auto other = tasks::try_lock_scheduler();  // another process schedules
    ASSERT_TRUE(other && *other);
    run_task_scheduler_cycle(runner);
    EXPECT_FALSE(governor::scheduler_active());
  }
  run_task_scheduler_cycle(runner);
  EXPECT_TRUE(governor::scheduler_active());
  EXPECT_GT(tasks::load_task_store().tasks.at(0).next_run_at.value_or(0), 1000);
  governor::set_scheduler_active(false);
}

TEST_F(SchedulerCycleTest, ACycleThatThrowsGetsAFreshRunnerAndReleasesTheLock) {
  save_config(true);
  install_dreaming_tick([](const config::AiConfig&) { throw std::runtime_error("dreaming failed"); });
  tasks::SchedulerRunner runner = tasks::new_scheduler_runner();
  runner.running.insert("left behind");
  run_supervised_scheduler_cycle(runner);
  install_dreaming_tick({});
  EXPECT_EQ(log_count("定时任务调度线程本轮 panic，已重建 runner 并继续（SEC-11 监督循环）"), 1u);
  EXPECT_FALSE(governor::scheduler_active());
  EXPECT_FALSE(runner.scheduler_lock);
  EXPECT_TRUE(runner.running.empty());
  auto free_again = tasks::try_lock_scheduler();
  EXPECT_TRUE(free_again && *free_again);
}

}  // namespace
}  // namespace zelt::server
