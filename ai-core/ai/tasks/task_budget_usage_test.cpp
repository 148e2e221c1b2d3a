#include "ai/tasks/task_budget_usage.hpp"

#include "ai/tasks/task_store_testing.hpp"
#include "base/time.hpp"

namespace zelt::tasks {
namespace {

using testing::TaskStoreTest;

AiTask budget_task(std::optional<double> max_cost, std::optional<std::uint64_t> max_tokens,
                   std::uint8_t warn_at = 80, bool pause = true) {
  AiTask task;
  task.id = "budgeted";
  task.name = "日报";
  task.budget = TaskBudget{max_cost, max_tokens, warn_at, pause};
  return task;
}

std::string budget_test_today() { return base::local_time_text(std::chrono::system_clock::now(), "%Y-%m-%d"); }

void spend(const AiTask& task, double cost, std::uint64_t tokens = 0) {
  BudgetState state;
  state.date = budget_test_today();
  state.cost_usd = cost;
  state.total_tokens = tokens;
  save_budget_state(task.id, state);
}

TEST_F(TaskStoreTest, BudgetChecksBeforeARun) {
  const std::string warn80 = "任务「日报」今日成本预算已用 80%（费用 $1.6000/$2.0000）。";
  const struct {
    const char* what;
    AiTask task;
    double cost;
    std::uint64_t tokens;
    std::optional<BudgetAlert> answer;
  } cases[] = {
      {"no limits", budget_task(std::nullopt, std::nullopt), 99, 99, std::nullopt},
      {"at the warning share", budget_task(2.0, std::nullopt), 1.6, 0, BudgetAlert{BudgetAlertLevel::Warn, warn80}},
      {"below it", budget_task(2.0, std::nullopt), 1.5, 0, std::nullopt},
      {"warn_at 0 means 1 %", budget_task(100.0, std::nullopt, 0), 0.5, 0, std::nullopt},
      {"warn_at 0 from 1 %", budget_task(100.0, std::nullopt, 0), 1.0, 0,
       BudgetAlert{BudgetAlertLevel::Warn, "任务「日报」今日成本预算已用 1%（费用 $1.0000/$100.0000）。"}},
      {"warn_at 150 as 100", budget_task(2.0, std::nullopt, 150), 1.9, 0, std::nullopt},
      {"spent, pausing", budget_task(2.0, 1000), 1.0, 1000,
       BudgetAlert{BudgetAlertLevel::Block,
                   "任务「日报」今日成本预算已用尽（费用 $1.0000/$2.0000，token 1000/1000）；当天不再执行，次日自动恢复。"
                   "可在任务中心调高预算或清空当日用量。"}},
      {"spent, not pausing", budget_task(std::nullopt, 10, 80, false), 0, 10,
       BudgetAlert{BudgetAlertLevel::Warn, "任务「日报」今日成本预算已用 100%（token 10/10）。"}},
      {"a token limit of 0 counts nothing", budget_task(1.0, 0), 0.1, 50, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    spend(c.task, c.cost, c.tokens);
    EXPECT_EQ(check_task_budget(c.task), c.answer);
  }
}

TEST_F(TaskStoreTest, BudgetUsageRaisesEachAlertOnceADay) {
  const AiTask task = budget_task(1.0, std::nullopt, 50);
  write_file(*task_budget_path(task.id), R"({"date":"2000-01-01","cost_usd":5,"blocked":true})");
  EXPECT_EQ(load_budget_state(task.id).cost_usd, 0) << "a new day starts fresh";

  EXPECT_EQ(record_task_budget_usage(task, 100, 50, 0, 0.2), std::nullopt);
  EXPECT_EQ(load_budget_state(task.id).total_tokens, 150u) << "the larger of the total and its parts";
  const auto warned = record_task_budget_usage(task, 0, 0, 0, 0.4);
  ASSERT_TRUE(warned);
  EXPECT_EQ(warned->level, BudgetAlertLevel::Warn);
  EXPECT_EQ(record_task_budget_usage(task, 0, 0, 0, 0.1), std::nullopt) << "no second warning";
  const auto blocked = record_task_budget_usage(task, 0, 0, 0, 0.5);
  ASSERT_TRUE(blocked);
  EXPECT_EQ(blocked->level, BudgetAlertLevel::Block);
  EXPECT_EQ(record_task_budget_usage(task, 0, 0, 0, 0.1), std::nullopt) << "blocked already";
  const BudgetState state = load_budget_state(task.id);
  EXPECT_TRUE(state.warned && state.blocked);
  EXPECT_EQ(state.last_message, blocked->text);
  EXPECT_EQ(check_task_budget(task)->level, BudgetAlertLevel::Block);

  reset_task_budget(task.id);
  EXPECT_EQ(check_task_budget(task), std::nullopt);
  EXPECT_EQ(record_task_budget_usage(budget_task(std::nullopt, std::nullopt), 1, 1, 1, 1), std::nullopt);

  const AiTask open = budget_task(1.0, std::nullopt, 80, false);
  reset_task_budget(open.id);
  EXPECT_EQ(record_task_budget_usage(open, 0, 0, 0, 2.0)->level, BudgetAlertLevel::Warn)
      << "without pausing a spent budget warns";
}

TEST_F(TaskStoreTest, BudgetAlertsGoToEveryDeliveringChannel) {
  AiTask task = budget_task(1.0, std::nullopt);
  task.notify = {NotifyChannel::StatusBar, NotifyChannel::Telegram, NotifyChannel::Log, NotifyChannel::Email};
  task.notify_target = "ops";
  task.notify_policy.ack_required = true;
  task.notify_policy.max_attempts = 0;
  const BudgetAlert alert{BudgetAlertLevel::Block, "spent"};

  notify_budget_alert(task, alert);  // nothing installed: logged only
  EXPECT_EQ(log_count("[ai.tasks.budget] spent"), 1u) << log_text();

  std::vector<NotificationRequest> queued;
  install_notification_enqueue([&](const NotificationRequest& r) -> Result<std::string> {
    queued.push_back(r);
    if (r.channel == NotifyChannel::Telegram) return std::unexpected(Error("outbox full"));
    return std::string("entry");
  });
  notify_budget_alert(task, alert);
  install_notification_enqueue({});
  ASSERT_EQ(queued.size(), 2u);
  EXPECT_EQ(queued[0].channel, NotifyChannel::Telegram);
  EXPECT_EQ(queued[1].channel, NotifyChannel::Email);
  for (const auto& r : queued) {
    EXPECT_EQ(r.title, "任务成本预算告警");
    EXPECT_EQ(r.severity, NotificationSeverity::Critical);
    EXPECT_EQ(r.dedupe_key, "task-budget:budgeted:" + budget_test_today() + ":block");
    EXPECT_EQ(r.target, "ops");
    EXPECT_EQ(r.escalate_after_secs, 3600u);
    EXPECT_EQ(r.max_attempts, 1u);
  }
  EXPECT_EQ(log_count("预算告警入队失败: outbox full"), 1u) << log_text();
}

}  // namespace
}  // namespace zelt::tasks
