#include "ai/tasks/ai_task_store.hpp"

#include <gtest/gtest.h>

#include <string>

#include "ai/tasks/record_testing.hpp"

namespace zelt::tasks {
namespace {

using testing::read_both;
using testing::text_error;

// One task with every optional member and list set, one with none.
AiTaskStore task_store_of_two() {
  AiTask full;
  full.id = "11111111-2222-4333-8444-555555555555";
  full.name = "nightly digest";
  full.agent_id = "writer";
  full.prompt = "总结 {{date}} 的新闻";
  full.interval_minutes = 0;
  full.schedule = task_schedule::Cron{"0 0 9 * * *", "Asia/Shanghai"};
  full.last_run_at = 100;
  full.next_run_at = 200;
  full.enabled = true;
  full.recent_results = {TaskResult{150, "done", true, 1200, 1, std::nullopt, true, false, 10, 20, 30, 0.25},
                         TaskResult{90, "", false, 0, 2, "timeout", false, true, 0, 0, 0, 0.0}};
  full.run_on_create = true;
  full.catch_up = CatchUpPolicy::RunOnce;
  full.notify = {NotifyChannel::Email, NotifyChannel::Telegram};
  full.notify_target = "ops@example.com";
  full.notify_policy = NotificationPolicy{true, 600, {NotifyChannel::Discord}, 3};
  full.triggers = {task_trigger::GitCommit{}, task_trigger::TaskCompleted{"t0", true, std::nullopt}};
  full.max_retries = 0;
  full.timeout_secs = 60;
  full.run_policy.approval_source = "telegram:ops";
  full.run_policy.tool_allowlist = {"read_file"};
  full.on_success = {"t2"};
  full.on_failure = {"t3"};
  full.depends_on = {"t0", "t1"};
  full.inject_upstream_output = true;
  full.workflow_id = "wf-1";
  full.automation_source = "draft:d1";
  full.paused = true;
  full.priority = TaskPriority::High;
  full.preemptible = false;
  full.max_runtime_secs = 3600;
  full.resources = {"provider:openai", "workspace:/srv"};
  full.budget = TaskBudget{1.5, 100000, 90, false};
  AiTask bare;
  bare.id = "t-bare";
  bare.name = "bare";
  bare.agent_id = "a";
  bare.prompt = "p";
  bare.interval_minutes = 60;
  bare.enabled = false;
  return AiTaskStore{{full, bare}};
}

TEST(AiTaskStore, ATasksFileOfTwoTasksReadsBackEqual) {
  const AiTaskStore store = task_store_of_two();
  const std::string text = ai_task_store_to_json(store);
  EXPECT_EQ(text.rfind("{\n  \"tasks\": [\n    {\n      \"id\": \"11111111-2222-4333-8444-555555555555\",\n", 0), 0u)
      << text;
  // The bare task: absent optionals as null, no resources and no budget.
  EXPECT_NE(text.find("      \"last_run_at\": null,\n      \"next_run_at\": null,\n"), std::string::npos);
  EXPECT_NE(text.find("      \"max_runtime_secs\": 0\n    }\n  ]\n}"), std::string::npos) << text;
  auto read = ai_task_store_from_json(text);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(*read, store);
  // The approval source of the run policy is left out when absent, written when set.
  EXPECT_NE(text.find("\"approval_source\": \"telegram:ops\""), std::string::npos);
  EXPECT_EQ(text.find("\"approval_source\": null"), std::string::npos);
}

// A tasks.json as the store writes it: one task with every optional member null, one with a watch,
// a health check, a budget and results. The watch's definition key is spliced in.
std::string task_store_fixture() {
  return std::string(R"FIXTURE({
  "tasks": [
    {
      "id": "0b7e1f0c-58a4-4a8e-9a51-3c2f4d6e7a01",
      "name": "每日简报",
      "agent_id": "default",
      "prompt": "Summarise yesterday's commits.",
      "interval_minutes": 60,
      "schedule": {
        "kind": "interval",
        "minutes": 60
      },
      "last_run_at": null,
      "next_run_at": null,
      "enabled": true,
      "recent_results": [],
      "run_on_create": false,
      "catch_up": "skip",
      "notify": [],
      "notify_target": null,
      "notify_policy": {
        "ack_required": false,
        "escalate_after_secs": 0,
        "escalate_to": [],
        "max_attempts": 5
      },
      "triggers": [],
      "max_retries": 2,
      "timeout_secs": 900,
      "run_policy": {
        "auto_approve": "read_only",
        "tool_allowlist": [],
        "tool_denylist": [],
        "queue_high_risk": true,
        "allow_all_tools": false,
        "remote_approval": "ask",
        "max_pending_approvals": 3,
        "worktree_isolation": true
      },
      "on_success": [],
      "on_failure": [],
      "depends_on": [],
      "inject_upstream_output": false,
      "workflow_id": null,
      "automation_source": null,
      "paused": false,
      "priority": "normal",
      "preemptible": true,
      "max_runtime_secs": 0
    },
    {
      "id": "5d1c9a2e-7f3b-4c6d-8e9f-0a1b2c3d4e5f",
      "name": "site watch",
      "agent_id": "ops",
      "prompt": "Find out why the site is down and report.",
      "interval_minutes": 0,
      "schedule": {
        "kind": "daily",
        "hour": 9,
        "minute": 30,
        "timezone": "Asia/Shanghai"
      },
      "last_run_at": 1767225600,
      "next_run_at": 1767317400,
      "enabled": true,
      "recent_results": [
        {
          "completed_at": 1767225600,
          "output": "all green",
          "success": true,
          "duration_ms": 5000000000,
          "attempt": 1,
          "error": null,
          "digest_emailed": false,
          "waiting_approval": false,
          "prompt_tokens": 1200,
          "completion_tokens": 300,
          "total_tokens": 1500,
          "cost_usd": 0.0125
        },
        {
          "completed_at": 1767139200,
          "output": "",
          "success": false,
          "duration_ms": 900000,
          "attempt": 3,
          "error": "timed out",
          "digest_emailed": true,
          "waiting_approval": true,
          "prompt_tokens": 0,
          "completion_tokens": 0,
          "total_tokens": 0,
          "cost_usd": 0.0
        }
      ],
      "run_on_create": true,
      "catch_up": "run_once",
      "notify": [
        "telegram",
        "email"
      ],
      "notify_target": "ops@example.com",
      "notify_policy": {
        "ack_required": true,
        "escalate_after_secs": 600,
        "escalate_to": [
          "discord"
        ],
        "max_attempts": 3
      },
      "triggers": [
        {
          "kind": "watch",
          "id": "watch-3f2a9c",
          )FIXTURE") + "\"" + task_trigger::kWatchDefinitionKey + "\"" + R"FIXTURE(: {
            "probe": {
              "kind": "shell",
              "command": "curl -fsS http://127.0.0.1:8080/health",
              "cwd": null,
              "timeout_secs": 10
            },
            "criterion": {
              "kind": "output_contains",
              "needle": "ok"
            },
            "interval_secs": 120,
            "cooldown_secs": 300,
            "on_issue": {
              "notify": [
                "status_bar"
              ],
              "severity": "warning",
              "ack_required": false,
              "escalate_after_secs": 0,
              "escalate_after_failures": 3,
              "open_task": true,
              "auto_fix_enabled": true,
              "auto_fix": [
                {
                  "command": "systemctl --user restart site",
                  "timeout_secs": 10
                }
              ]
            }
          }
        },
        {
          "kind": "health_check",
          "url": "http://127.0.0.1:8080/health",
          "interval_secs": 120,
          "timeout_secs": 10,
          "failure_threshold": 2,
          "expected_status": 200,
          "cooldown_secs": 300
        },
        {
          "kind": "task_completed",
          "task_id": "0b7e1f0c-58a4-4a8e-9a51-3c2f4d6e7a01",
          "require_success": true,
          "success": null
        }
      ],
      "max_retries": 0,
      "timeout_secs": 600,
      "run_policy": {
        "auto_approve": "configured",
        "tool_allowlist": [
          "shell"
        ],
        "tool_denylist": [],
        "queue_high_risk": false,
        "allow_all_tools": false,
        "remote_approval": "off",
        "max_pending_approvals": 1,
        "approval_source": "telegram:ops",
        "worktree_isolation": false
      },
      "on_success": [],
      "on_failure": [
        "0b7e1f0c-58a4-4a8e-9a51-3c2f4d6e7a01"
      ],
      "depends_on": [],
      "inject_upstream_output": true,
      "workflow_id": "wf-site",
      "automation_source": "draft:site",
      "paused": false,
      "priority": "high",
      "preemptible": false,
      "max_runtime_secs": 1800,
      "resources": [
        "provider:openai"
      ],
      "budget": {
        "max_cost_usd": 2.5,
        "warn_at_percent": 90,
        "pause_on_exceed": true
      }
    }
  ]
})FIXTURE";
}

TEST(AiTaskStore, TheFixtureFileReadsAndIsWrittenBackByteForByte) {
  const std::string text = task_store_fixture();
  const auto read = ai_task_store_from_json(text);
  ASSERT_TRUE(read) << read.error().message;
  ASSERT_EQ(read->tasks.size(), 2u);
  EXPECT_EQ(ai_task_store_to_json(*read), text);
  const AiTask& bare = read->tasks[0];
  EXPECT_FALSE(bare.last_run_at || bare.next_run_at || bare.notify_target || bare.workflow_id || bare.automation_source);
  const AiTask& watched = read->tasks[1];
  ASSERT_EQ(watched.triggers.size(), 3u);
  const auto& watch = std::get<task_trigger::Watch>(watched.triggers[0]);
  EXPECT_EQ(watch.definition.probe,
            WatchProbe(watch_probe::Shell{"curl -fsS http://127.0.0.1:8080/health", std::nullopt, 10}));
  EXPECT_EQ(watch.definition.on_issue.escalate_after_failures, 3u);
  EXPECT_EQ(std::get<task_trigger::HealthCheck>(watched.triggers[1]).expected_status, 200);
  EXPECT_EQ(watched.recent_results[0].duration_ms, 5000000000u);
  EXPECT_EQ(watched.budget.max_cost_usd, 2.5);
  EXPECT_FALSE(watched.budget.max_tokens);
}

TEST(AiTaskStore, WholeFileRules) {
  const std::string task = R"({"id":"t","name":"n","agent_id":"a","prompt":"p","interval_minutes":1,"enabled":true})";
  for (const std::string& text : {std::string(R"({"tasks":[]})"), std::string("[[]]"), std::string(" {\"tasks\":[]}\n")}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(read_both<AiTaskStore>(text).tasks.empty());
    ASSERT_TRUE(ai_task_store_from_json(text));
  }
  EXPECT_EQ(ai_task_store_from_json(R"({"tasks":[)" + task + "," + task + "]}")->tasks.size(), 2u);
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"{}", "missing field `tasks` at line 1 column 2"},
      {"[]", "invalid length 0, expected struct AiTaskStore with 1 element at line 1 column 2"},
      {R"({"tasks":null})", "invalid type: null, expected a sequence at line 1 column 13"},
      {R"({"tasks":{}})", "invalid type: map, expected a sequence at line 1 column 9"},
      {R"({"tasks":[null]})", "invalid type: null, expected struct AiTask at line 1 column 14"},
      {R"({"tasks":[],"tasks":[]})", "duplicate field `tasks` at line 1 column 19"},
      {R"({"tasks":[]} x)", "trailing characters at line 1 column 14"},
      // The error names the line of the bad task; the tasks before it do not rescue the file.
      {"{\n  \"tasks\": [\n    " + task + ",\n    {\"id\": \"t2\", \"name\": \"n\"}\n  ]\n}",
       "missing field `agent_id` at line 4 column 29"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto read = ai_task_store_from_json(c.text);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, c.message);
  }
}

TEST(AiTask, NormalizeIntervalMinutesKeepsTheOlderFieldInStepWithTheSchedule) {
  namespace s = task_schedule;
  const struct {
    std::uint32_t interval_minutes;
    TaskSchedule schedule;
    std::uint32_t want_minutes;
    TaskSchedule want_schedule;
    bool changed;
  } cases[] = {
      {15, s::Interval{60}, 15, s::Interval{15}, true},  // the older field wins when set
      {0, s::Interval{45}, 45, s::Interval{45}, true},    // else it takes the schedule's minutes
      {0, s::Interval{0}, 1, s::Interval{0}, true},       // the older field is never 0
      {30, s::Interval{30}, 30, s::Interval{30}, false},
      {15, s::Daily{9, 0, std::nullopt}, 0, s::Daily{9, 0, std::nullopt}, true},
      {0, s::Cron{"0 0 * * * *", std::nullopt}, 0, s::Cron{"0 0 * * * *", std::nullopt}, false},
      {7, s::Once{5, std::nullopt}, 0, s::Once{5, std::nullopt}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(record::to_text_compact(c.schedule) + " beside " + std::to_string(c.interval_minutes));
    AiTask task;
    task.interval_minutes = c.interval_minutes;
    task.schedule = c.schedule;
    EXPECT_EQ(normalize_interval_minutes(task), c.changed);
    EXPECT_EQ(task.interval_minutes, c.want_minutes);
    EXPECT_EQ(task.schedule, c.want_schedule);
  }
}

}  // namespace
}  // namespace zelt::tasks
