#include "ai/tasks/ai_task.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/tasks/record_testing.hpp"

namespace zelt::tasks {
namespace {

using testing::read_both;
using testing::text_error;
using testing::value_error;

// The six required keys; `interval_minutes` 15 beside the missing schedule.
const std::string kAiTaskMinimal =
    R"({"id":"t1","name":"n","agent_id":"a","prompt":"p","interval_minutes":15,"enabled":true)";

// The compact text of the minimal task: every default written, absent optionals as null, no
// `resources` and no `budget`.
const std::string kAiTaskMinimalCompact =
    R"({"id":"t1","name":"n","agent_id":"a","prompt":"p","interval_minutes":15,)"
    R"("schedule":{"kind":"interval","minutes":60},"last_run_at":null,"next_run_at":null,"enabled":true,)"
    R"("recent_results":[],"run_on_create":false,"catch_up":"skip","notify":[],"notify_target":null,)"
    R"("notify_policy":{"ack_required":false,"escalate_after_secs":0,"escalate_to":[],"max_attempts":5},)"
    R"("triggers":[],"max_retries":2,"timeout_secs":900,)"
    R"("run_policy":{"auto_approve":"read_only","tool_allowlist":[],"tool_denylist":[],"queue_high_risk":true,)"
    R"("allow_all_tools":false,"remote_approval":"ask","max_pending_approvals":3,"worktree_isolation":true},)"
    R"("on_success":[],"on_failure":[],"depends_on":[],"inject_upstream_output":false,"workflow_id":null,)"
    R"("automation_source":null,"paused":false,"priority":"normal","preemptible":true,"max_runtime_secs":0})";

// `text` with its one occurrence of `from` replaced by `to`.
std::string ai_task_text_with(std::string text, std::string_view from, std::string_view to) {
  const auto at = text.find(from);
  if (at == std::string::npos) {
    ADD_FAILURE() << "no " << from << " in " << text;
    return text;
  }
  return text.replace(at, from.size(), to);
}

TEST(AiTask, TextInValueAndTheThreeFormsOut) {
  const std::string tail = R"("max_runtime_secs":0})";
  const struct {
    std::string text;
    std::function<void(const AiTask&)> check;
    std::string compact;  // "" for the minimal task's text
  } cases[] = {
      {kAiTaskMinimal + "}",
       [](const AiTask& t) {
         EXPECT_EQ(t.schedule, TaskSchedule(task_schedule::Interval{60}));
         EXPECT_EQ(t.interval_minutes, 15u) << "the reader does not bring the two together";
         EXPECT_FALSE(t.last_run_at || t.next_run_at || t.notify_target || t.workflow_id || t.automation_source);
         EXPECT_TRUE(t.recent_results.empty() && t.notify.empty() && t.triggers.empty() && t.resources.empty());
         EXPECT_EQ(t.catch_up, CatchUpPolicy::Skip);
         EXPECT_EQ(t.priority, TaskPriority::Normal);
         EXPECT_EQ(t.notify_policy, NotificationPolicy{});
         EXPECT_EQ(t.max_retries, 2u);
         EXPECT_EQ(t.timeout_secs, 900u);
         EXPECT_TRUE(t.preemptible);
         EXPECT_FALSE(t.paused || t.run_on_create || t.inject_upstream_output);
         EXPECT_EQ(t.run_policy, default_task_run_policy());
         EXPECT_TRUE(t.run_policy.queue_high_risk) << "a task without run_policy queues high-risk calls";
         EXPECT_EQ(t.budget, TaskBudget{});
       },
       ""},
      // Null for the optional members reads as absent; an unknown key is gone after the write.
      {kAiTaskMinimal + R"(,"last_run_at":null,"notify_target":null,"legacy":{"x":[1]},"legacy":2})",
       [](const AiTask& t) { EXPECT_FALSE(t.last_run_at || t.notify_target); }, ""},
      {kAiTaskMinimal + R"(,"run_policy":{}})",
       [](const AiTask& t) { EXPECT_FALSE(t.run_policy.queue_high_risk) << "an empty policy object reads false"; },
       ai_task_text_with(kAiTaskMinimalCompact, R"("queue_high_risk":true)", R"("queue_high_risk":false)")},
      // A budget without limits is not written, so it reads back as the default one.
      {kAiTaskMinimal + R"(,"budget":{"warn_at_percent":50,"pause_on_exceed":false}})",
       [](const AiTask& t) {
         EXPECT_EQ(t.budget.warn_at_percent, 50);
         EXPECT_FALSE(t.budget.pause_on_exceed);
       },
       ""},
      {kAiTaskMinimal + R"(,"budget":{"max_cost_usd":2}})",
       [](const AiTask& t) { EXPECT_EQ(t.budget.max_cost_usd, 2.0); },
       ai_task_text_with(kAiTaskMinimalCompact, tail,
                         R"("max_runtime_secs":0,"budget":{"max_cost_usd":2.0,"warn_at_percent":80,"pause_on_exceed":true}})")},
      {kAiTaskMinimal + R"(,"resources":["provider:openai"],"resources_extra":[]})",
       [](const AiTask& t) { EXPECT_EQ(t.resources, std::vector<std::string>{"provider:openai"}); },
       ai_task_text_with(kAiTaskMinimalCompact, tail, R"("max_runtime_secs":0,"resources":["provider:openai"]})")},
      {kAiTaskMinimal + R"(,"resources":[]})", [](const AiTask& t) { EXPECT_TRUE(t.resources.empty()); }, ""},
      // The array form: `last_run_at` must be given (null here), `next_run_at` may be too.
      {R"(["t1","n","a","p",15,{"kind":"interval","minutes":60},null,null,true])", [](const AiTask&) {}, ""},
      {kAiTaskMinimal +
           R"(,"last_run_at":-7,"next_run_at":90,"recent_results":[{"completed_at":3,"output":"new","success":true},)"
           R"([1,"old",false]],"notify":["email",{"log":null}],"priority":"high","workflow_id":"wf"})",
       [](const AiTask& t) {
         EXPECT_EQ(t.last_run_at, -7);
         EXPECT_EQ(t.next_run_at, 90);
         ASSERT_EQ(t.recent_results.size(), 2u);
         EXPECT_EQ(t.recent_results[0].output, "new") << "the given order is kept: newest first";
         EXPECT_EQ(t.recent_results[1].completed_at, 1);
         EXPECT_EQ(t.notify, (std::vector<NotifyChannel>{NotifyChannel::Email, NotifyChannel::Log}));
         EXPECT_EQ(t.priority, TaskPriority::High);
       },
       ai_task_text_with(
           ai_task_text_with(
               ai_task_text_with(
                   ai_task_text_with(kAiTaskMinimalCompact, R"("last_run_at":null,"next_run_at":null)",
                                     R"("last_run_at":-7,"next_run_at":90)"),
                   R"("recent_results":[])",
                   R"("recent_results":[{"completed_at":3,"output":"new","success":true,"duration_ms":0,"attempt":0,)"
                   R"("error":null,"digest_emailed":false,"waiting_approval":false,"prompt_tokens":0,)"
                   R"("completion_tokens":0,"total_tokens":0,"cost_usd":0.0},{"completed_at":1,"output":"old",)"
                   R"("success":false,"duration_ms":0,"attempt":0,"error":null,"digest_emailed":false,)"
                   R"("waiting_approval":false,"prompt_tokens":0,"completion_tokens":0,"total_tokens":0,"cost_usd":0.0}])"),
               R"("notify":[])", R"("notify":["email","log"])"),
           R"("workflow_id":null,"automation_source":null,"paused":false,"priority":"normal")",
           R"("workflow_id":"wf","automation_source":null,"paused":false,"priority":"high")")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const AiTask task = read_both<AiTask>(c.text);
    c.check(task);
    const std::string compact = c.compact.empty() ? kAiTaskMinimalCompact : c.compact;
    EXPECT_EQ(record::to_text_compact(task), compact);
    // The pretty text carries the same keys in the same order; the value tree sorts them.
    EXPECT_EQ(nlohmann::ordered_json::parse(record::to_text_pretty(task)).dump(), compact);
    const nlohmann::json tree = record::to_json(task);
    EXPECT_EQ(tree.dump(), nlohmann::json::parse(compact).dump());
    EXPECT_EQ(tree.dump().rfind(R"({"agent_id":"a","automation_source":)", 0), 0u) << tree.dump();
    // What was written reads back as what a second write gives.
    EXPECT_EQ(record::to_text_compact(read_both<AiTask>(compact)), compact);
  }
}

// The six-key task is written with 29 keys: no `resources`, no `budget`, five nulls.
TEST(AiTask, TheSixKeyTaskIsWrittenWithTwentyNineKeysAndItsNulls) {
  const AiTask task = read_both<AiTask>(kAiTaskMinimal + "}");
  const auto written = nlohmann::ordered_json::parse(record::to_text_pretty(task));
  EXPECT_EQ(written.size(), 29u);
  std::vector<std::string> nulls;
  for (const auto& [key, value] : written.items()) {
    if (value.is_null()) nulls.push_back(key);
  }
  EXPECT_EQ(nulls, (std::vector<std::string>{"last_run_at", "next_run_at", "notify_target", "workflow_id",
                                             "automation_source"}));
  EXPECT_EQ(record::to_json(task).size(), 29u);
  // The largest interval reads; the array form of nine values takes the defaults for the rest.
  EXPECT_EQ(read_both<AiTask>(ai_task_text_with(kAiTaskMinimal + "}", R"("interval_minutes":15)",
                                                R"("interval_minutes":4294967295)"))
                .interval_minutes,
            4294967295u);
  const AiTask nine = read_both<AiTask>(R"(["t1","n","a","p",15,{"kind":"interval","minutes":60},null,null,true])");
  EXPECT_EQ(nine, task);
  // A budget that sets a token limit is written with it, without the absent cost limit.
  AiTask limited = task;
  limited.budget.max_tokens = 1000;
  EXPECT_EQ(record::to_json(limited)["budget"].dump(), R"({"max_tokens":1000,"pause_on_exceed":true,"warn_at_percent":80})");
  EXPECT_NE(record::to_text_compact(limited).find(R"("budget":{"max_tokens":1000,"warn_at_percent":80,"pause_on_exceed":true}})"),
            std::string::npos);
}

TEST(AiTask, ThePrettyTextPutsAResourceRightAfterTheRuntimeLimit) {
  AiTask task = read_both<AiTask>(kAiTaskMinimal + "}");
  task.resources = {"mcp:files"};
  const std::string pretty = record::to_text_pretty(task);
  EXPECT_NE(pretty.find("  \"max_runtime_secs\": 0,\n  \"resources\": [\n    \"mcp:files\"\n  ]\n}"), std::string::npos)
      << pretty;
  EXPECT_EQ(pretty.rfind("{\n  \"id\": \"t1\",\n  \"name\": \"n\",\n", 0), 0u) << pretty;
  testing::expect_round_trip(task);
}

TEST(AiTask, Refusals) {
  const std::string limit = ", expected struct AiTask with 31 elements";
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {R"({"id":"t1","name":"n","agent_id":"a","prompt":"p","interval_minutes":15})", "missing field `enabled`"},
      {R"({"id":"t1","name":"n","agent_id":"a","prompt":"p","schedule":{"kind":"interval","minutes":5},"enabled":true})",
       "missing field `interval_minutes`"},
      {R"({"name":"n","agent_id":"a","prompt":"p","interval_minutes":15,"enabled":true})", "missing field `id`"},
      {kAiTaskMinimal + R"(,"enabled":null})", "duplicate field `enabled`"},
      {R"({"enabled":null})", "invalid type: null, expected a boolean"},
      // The array form counts by field position: `schedule` has a default, `last_run_at` not.
      {R"(["t1","n","a","p",15])", "invalid length 6" + limit},
      {R"(["t1","n","a","p"])", "invalid length 4" + limit},
      {R"(["t1","n","a","p",15,{"kind":"interval","minutes":60},null,null])", "invalid length 8" + limit},
      {R"(["t1","n","a","p",15,{"kind":"interval","minutes":60}])", "invalid length 6" + limit},
      {R"(["t1","n","a","p",15,{"kind":"interval","minutes":60},null])", "invalid length 8" + limit},
      {R"([])", "invalid length 0" + limit},
      {R"({})", "missing field `id`"},
      {kAiTaskMinimal + R"(,"budget":{"warn_at_percent":300}})", "invalid value: integer `300`, expected u8"},
      {kAiTaskMinimal + R"(,"priority":"medium"})", "unknown variant `medium`, expected one of `low`, `normal`, `high`"},
      {kAiTaskMinimal + R"(,"schedule":"interval"})",
       "invalid type: string \"interval\", expected internally tagged enum TaskSchedule"},
      {kAiTaskMinimal + R"(,"schedule":{"kind":"Interval","minutes":5}})",
       "unknown variant `Interval`, expected one of `interval`, `daily`, `weekly`, `cron`, `once`"},
      {kAiTaskMinimal + R"(,"interval_minutes":1.5})", "duplicate field `interval_minutes`"},
      {R"({"interval_minutes":1.5})", "invalid type: floating point `1.5`, expected u32"},
      {kAiTaskMinimal + R"(,"paused":false,"paused":false})", "duplicate field `paused`"},
      {kAiTaskMinimal + R"(,"last_run_at":"123"})", "invalid type: string \"123\", expected i64"},
      {kAiTaskMinimal + R"(,"last_run_at":1.5})", "invalid type: floating point `1.5`, expected i64"},
      {R"({"interval_minutes":-5})", "invalid value: integer `-5`, expected u32"},
      {R"({"interval_minutes":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {kAiTaskMinimal + R"(,"notify":"email"})", "invalid type: string \"email\", expected a sequence"},
      {kAiTaskMinimal + R"(,"notify":["sms"]})",
       "unknown variant `sms`, expected one of `status_bar`, `log`, `telegram`, `discord`, `email`"},
      {kAiTaskMinimal + R"(,"priority":"Normal"})", "unknown variant `Normal`, expected one of `low`, `normal`, `high`"},
      {kAiTaskMinimal + R"(,"resources":null})", "invalid type: null, expected a sequence"},
      {kAiTaskMinimal + R"(,"on_success":null})", "invalid type: null, expected a sequence"},
      {kAiTaskMinimal + R"(,"budget":null})", "invalid type: null, expected struct TaskBudget"},
      {kAiTaskMinimal + R"(,"run_policy":null})", "invalid type: null, expected struct TaskRunPolicy"},
      {kAiTaskMinimal + R"(,"notify_policy":null})", "invalid type: null, expected struct NotificationPolicy"},
      {kAiTaskMinimal + R"(,"schedule":null})", "invalid type: null, expected internally tagged enum TaskSchedule"},
      {kAiTaskMinimal + R"(,"recent_results":[{"completed_at":1,"output":"o"}]})", "missing field `success`"},
      {R"("t1")", "invalid type: string \"t1\", expected struct AiTask"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text_error<AiTask>(c.text), c.message);
  }
  // The parsed-value road gives the same texts, without the position.
  EXPECT_EQ(value_error<AiTask>(R"(["t1","n","a","p",15])"), "invalid length 6" + limit);
  EXPECT_EQ(value_error<AiTask>(kAiTaskMinimal + R"(,"budget":null})"), "invalid type: null, expected struct TaskBudget");
}

}  // namespace
}  // namespace zelt::tasks
