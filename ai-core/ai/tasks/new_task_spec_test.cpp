#include "ai/tasks/new_task_spec.hpp"

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "ai/tasks/record_testing.hpp"

namespace zelt::tasks {
namespace {

using testing::read_both;
using testing::text_error;
using testing::value_error;

// Every required member of a definition, with `extra` spliced in before the closing brace.
std::string new_task_text(const std::string& extra = "") {
  return R"({"name":"n","agent_id":"a","prompt":"p","interval_minutes":60,)"
         R"("schedule":{"kind":"interval","minutes":60},"run_on_create":false,"catch_up":"skip",)"
         R"("notify":["log"],"triggers":[],"max_retries":1,"timeout_secs":30)" +
         extra + "}";
}

TEST(NewTaskSpec, RequiredMembersAndTheDefaultsOfTheRest) {
  const NewTaskSpec s = read_both<NewTaskSpec>(new_task_text());
  EXPECT_EQ(s.schedule, TaskSchedule(task_schedule::Interval{60}));
  EXPECT_EQ(s.notify, (std::vector<NotifyChannel>{NotifyChannel::Log}));
  EXPECT_FALSE(s.notify_target);
  EXPECT_EQ(s.notify_policy, NotificationPolicy{});
  EXPECT_EQ(s.notify_policy.max_attempts, 5u);
  // A definition without `run_policy` queues high-risk calls; an empty policy object does not.
  EXPECT_EQ(s.run_policy, default_task_run_policy());
  EXPECT_TRUE(s.run_policy.queue_high_risk);
  EXPECT_FALSE(read_both<NewTaskSpec>(new_task_text(R"(,"run_policy":{})")).run_policy.queue_high_risk);
  EXPECT_EQ(s.priority, TaskPriority::Normal);
  EXPECT_TRUE(s.preemptible);
  EXPECT_EQ(s.max_runtime_secs, 0u);
  EXPECT_EQ(s.budget.warn_at_percent, 80);
  EXPECT_TRUE(s.budget.pause_on_exceed);
  EXPECT_FALSE(s.workflow_id || s.automation_source);

  // The members that task creation fills are skipped like any other unknown key.
  const NewTaskSpec stored = read_both<NewTaskSpec>(
      new_task_text(R"(,"id":"t1","enabled":true,"paused":false,"recent_results":[],"next_run_at":5)"));
  EXPECT_EQ(stored, s);

  const NewTaskSpec full = read_both<NewTaskSpec>(new_task_text(
      R"(,"notify_target":"chat-1","priority":"high","preemptible":false,)"
      R"("notify_policy":{"escalate_to":["email",{"telegram":null}]},"budget":{"max_tokens":9})"));
  EXPECT_EQ(full.notify_target, "chat-1");
  EXPECT_EQ(full.priority, TaskPriority::High);
  EXPECT_FALSE(full.preemptible);
  EXPECT_EQ(full.notify_policy.escalate_to, (std::vector<NotifyChannel>{NotifyChannel::Email, NotifyChannel::Telegram}));
  EXPECT_EQ(full.budget.max_tokens, 9u);
  testing::expect_round_trip(full);
}

TEST(NewTaskSpec, FromValueDispatchesOnTheKindOfValue) {
  const auto read = new_task_spec_from_value(nlohmann::json::parse(new_task_text()));
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->name, "n");
  const struct {
    const char* json;
    const char* error;
  } cases[] = {
      {"5", "invalid type: integer `5`, expected struct NewTaskSpec"},
      {"null", "invalid type: null, expected struct NewTaskSpec"},
      {"[]", "invalid length 0, expected struct NewTaskSpec with 25 elements"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const auto r = new_task_spec_from_value(nlohmann::json::parse(c.json));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, c.error);
  }
}

TEST(NewTaskSpec, Refusals) {
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      // Missing keys are settled in field order: `prompt` before the later ones.
      {R"({"name":"n","agent_id":"a"})", "missing field `prompt`"},
      {R"({"name":"n","agent_id":"a","prompt":"p","interval_minutes":1,"schedule":{"kind":"interval","minutes":1}})",
       "missing field `run_on_create`"},
      {R"(["n","a","p",1,{"kind":"interval","minutes":1},false,"skip",[],null])",
       "invalid length 10, expected struct NewTaskSpec with 25 elements"},
      // `notify_target` is optional but its position must be given in the array form.
      {R"(["n","a","p",1,{"kind":"interval","minutes":1},false,"skip",[]])",
       "invalid length 8, expected struct NewTaskSpec with 25 elements"},
      {new_task_text(R"(,"priority":"urgent")"), "unknown variant `urgent`, expected one of `low`, `normal`, `high`"},
      {new_task_text(R"(,"catch_up":"all")"), "duplicate field `catch_up`"},
      // An enumeration given as a number is refused as a syntax fault.
      {new_task_text(R"(,"priority":2)"), "expected value"},
      {R"({"catch_up":"all"})", "unknown variant `all`, expected `skip` or `run_once`"},
      {new_task_text(R"(,"notify_policy":{"escalate_to":["sms"]})"),
       "unknown variant `sms`, expected one of `status_bar`, `log`, `telegram`, `discord`, `email`"},
      {new_task_text(R"(,"budget":{"warn_at_percent":300})"), "invalid value: integer `300`, expected u8"},
      {new_task_text(R"(,"run_policy":{"auto_approve":"every"})"),
       "unknown variant `every`, expected one of `read_only`, `configured`, `none`, `all`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text_error<NewTaskSpec>(c.text), c.message);
  }
}

// The eleven required keys: each one missing is refused by name; the nested records refuse null,
// the optional texts read it as absent.
TEST(NewTaskSpec, EachRequiredKeyAndTheNullRules) {
  const nlohmann::json complete = nlohmann::json::parse(new_task_text());
  ASSERT_EQ(complete.size(), 11u);
  for (const auto& [key, value] : complete.items()) {
    SCOPED_TRACE(key);
    nlohmann::json without = complete;
    without.erase(key);
    EXPECT_EQ(text_error<NewTaskSpec>(without.dump()), "missing field `" + key + "`");
  }
  const struct {
    const char* extra;
    const char* message;
  } nulls[] = {
      {R"(,"run_policy":null)", "invalid type: null, expected struct TaskRunPolicy"},
      {R"(,"budget":null)", "invalid type: null, expected struct TaskBudget"},
      {R"(,"notify_policy":null)", "invalid type: null, expected struct NotificationPolicy"},
      {R"(,"budget":{"max_tokens":-1})", "invalid value: integer `-1`, expected u64"},
      {R"(,"max_runtime_secs":5.0)", "invalid type: floating point `5.0`, expected u32"},
  };
  for (const auto& c : nulls) {
    SCOPED_TRACE(c.extra);
    EXPECT_EQ(text_error<NewTaskSpec>(new_task_text(c.extra)), c.message);
  }
  nlohmann::json null_schedule = complete;
  null_schedule["schedule"] = nullptr;
  EXPECT_EQ(text_error<NewTaskSpec>(null_schedule.dump()),
            "invalid type: null, expected internally tagged enum TaskSchedule");

  const NewTaskSpec absent = read_both<NewTaskSpec>(new_task_text(
      R"(,"notify_target":null,"workflow_id":null,"automation_source":null,"run_policy":{"approval_source":null},)"
      R"("budget":{"max_cost_usd":2})"));
  EXPECT_FALSE(absent.notify_target || absent.workflow_id || absent.automation_source || absent.run_policy.approval_source);
  EXPECT_EQ(absent.budget.max_cost_usd, 2.0);
  EXPECT_FALSE(absent.budget.max_tokens);
  EXPECT_EQ(absent.budget.warn_at_percent, 80);
  EXPECT_TRUE(absent.budget.pause_on_exceed);
}

TEST(TasksPostBody, ActionAloneAndEveryMemberAbsentOrNull) {
  for (const std::string text : {R"({"action":"list"})",
                                 R"({"action":"list","id":null,"task":null,"limit":null,"allow_write":null})",
                                 R"(["list"])"}) {
    SCOPED_TRACE(text);
    const TasksPostBody b = read_both<TasksPostBody>(text);
    TasksPostBody expected;
    expected.action = "list";
    EXPECT_EQ(b, expected);
  }
  const TasksPostBody b = read_both<TasksPostBody>(
      R"({"action":"create","task":)" + new_task_text() + R"(,"limit":20,"offset":0,"enabled":true,"run_id":"r"})");
  ASSERT_TRUE(b.task);
  EXPECT_EQ(b.task->name, "n");
  EXPECT_EQ(b.limit, 20u);
  EXPECT_EQ(b.offset, 0u);
  EXPECT_EQ(b.enabled, true);
  EXPECT_EQ(b.run_id, "r");
  testing::expect_round_trip(b);
}

TEST(TasksPostBody, Refusals) {
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {R"({"id":"t"})", "missing field `action`"},
      {R"({"Action":"list"})", "missing field `action`"},
      {R"({"action":"a","action":"b"})", "duplicate field `action`"},
      {R"({"action":"a","limit":-1})", "invalid value: integer `-1`, expected usize"},
      {R"({"action":"a","task":{"name":"n","agent_id":"a"}})", "missing field `prompt`"},
      {R"([])", "invalid length 0, expected struct TasksPostBody with 11 elements"},
      {R"("list")", "invalid type: string \"list\", expected struct TasksPostBody"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text_error<TasksPostBody>(c.text), c.message);
  }
}

}  // namespace
}  // namespace zelt::tasks

namespace zelt::tasks {
namespace {

// A definition always writes `resources`, even empty, and leaves out a budget that sets no limit,
// as a stored task does.
TEST(NewTaskSpec, WrittenFormsOfResourcesAndBudget) {
  const std::string head =
      R"({"name":"n","agent_id":"a","prompt":"p","interval_minutes":60,"schedule":{"kind":"interval","minutes":60},)"
      R"("run_on_create":false,"catch_up":"skip","notify":["log"],"notify_target":null,)"
      R"("notify_policy":{"ack_required":false,"escalate_after_secs":0,"escalate_to":[],"max_attempts":5},)"
      R"("triggers":[],"max_retries":1,"timeout_secs":30,)"
      R"("run_policy":{"auto_approve":"read_only","tool_allowlist":[],"tool_denylist":[],"queue_high_risk":true,)"
      R"("allow_all_tools":false,"remote_approval":"ask","max_pending_approvals":3,"worktree_isolation":true},)"
      R"("on_success":[],"on_failure":[],"depends_on":[],"inject_upstream_output":false,"workflow_id":null,)"
      R"("automation_source":null,"priority":"normal","preemptible":true,"max_runtime_secs":0,)";
  const struct {
    std::string extra;
    std::string tail;  // the compact text after `max_runtime_secs`
  } cases[] = {
      {"", R"("resources":[]})"},
      {R"(,"resources":[],"budget":{"warn_at_percent":50,"pause_on_exceed":false})", R"("resources":[]})"},
      {R"(,"resources":["mcp:files"],"budget":{"max_tokens":1000})",
       R"("resources":["mcp:files"],"budget":{"max_tokens":1000,"warn_at_percent":80,"pause_on_exceed":true}})"},
      {R"(,"budget":{"max_cost_usd":0.5,"warn_at_percent":50})",
       R"("resources":[],"budget":{"max_cost_usd":0.5,"warn_at_percent":50,"pause_on_exceed":true}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extra);
    const NewTaskSpec s = read_both<NewTaskSpec>(new_task_text(c.extra));
    EXPECT_EQ(record::to_text_compact(s), head + c.tail);
    EXPECT_EQ(nlohmann::ordered_json::parse(record::to_text_pretty(s)).dump(), head + c.tail);
    EXPECT_EQ(record::to_json(s).dump(), nlohmann::json::parse(head + c.tail).dump());
  }
  // A budget left out reads back as the default one.
  const NewTaskSpec unlimited = read_both<NewTaskSpec>(new_task_text(cases[1].extra));
  EXPECT_EQ(read_both<NewTaskSpec>(record::to_text_compact(unlimited)).budget, TaskBudget{});
}

// The eleven required keys are settled in table order: each step adds the one the error named.
TEST(NewTaskSpec, TheRequiredKeysFailInTableOrder) {
  const nlohmann::json complete = nlohmann::json::parse(new_task_text());
  const char* const order[] = {"name",     "agent_id", "prompt",   "interval_minutes", "schedule",   "run_on_create",
                               "catch_up", "notify",   "triggers", "max_retries",      "timeout_secs"};
  nlohmann::ordered_json partial = nlohmann::ordered_json::object();
  for (const char* key : order) {
    SCOPED_TRACE(key);
    EXPECT_EQ(text_error<NewTaskSpec>(partial.dump()), std::string("missing field `") + key + "`");
    partial[key] = complete.at(key);
  }
  EXPECT_EQ(text_error<NewTaskSpec>(partial.dump()), "");
}

}  // namespace
}  // namespace zelt::tasks
