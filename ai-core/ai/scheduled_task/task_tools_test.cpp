#include "ai/scheduled_task/task_tools.hpp"

#include <regex>

#include <gtest/gtest.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/config/ai_config.hpp"
#include "ai/tasks/approval_source.hpp"
#include "ai/tasks/automation/draft_store.hpp"
#include "ai/tasks/run_registry.hpp"
#include "ai/tasks/schedule_time.hpp"
#include "ai/tasks/task_checkpoint.hpp"
#include "ai/tasks/task_store_testing.hpp"

namespace zelt::scheduled_task {
namespace {

using nlohmann::json;
using tasks::NotifyChannel;
namespace sched = tasks::task_schedule;

// The tool with the default configuration (no custom agents, no channels configured).
Result<std::string> schedule_tool_call(std::string_view agent_id, const json& arguments) {
  static const config::AiConfig config;
  return schedule_ai_task(config, agent_id, arguments);
}

class ScheduleTaskTool : public tasks::testing::TaskStoreTest {
 protected:
  void TearDown() override { tasks::set_server_local_zone(std::nullopt); }
  static std::vector<tasks::AiTask> stored() { return tasks::load_task_store().tasks; }
};

TEST_F(ScheduleTaskTool, ArgumentsBecomeTheStoredTask) {
  struct Case {
    const char* name;
    const char* arguments;
    tasks::TaskSchedule schedule;
    std::vector<NotifyChannel> notify;
  };
  const std::vector<NotifyChannel> bar{NotifyChannel::StatusBar};
  const Case cases[] = {
      {"name and prompt only", R"({"name":" n ","prompt":" p "})", {sched::Interval{60}}, bar},
      {"an interval below five", R"({"name":"n","prompt":"p","interval_minutes":1})", {sched::Interval{5}}, bar},
      {"a negative interval counts as absent", R"({"name":"n","prompt":"p","interval_minutes":-3})",
       {sched::Interval{60}}, bar},
      {"cron beats daily_hour", R"({"name":"n","prompt":"p","cron":"0 9 * * *","daily_hour":7})",
       {sched::Cron{"0 0 9 * * *", std::nullopt}}, bar},
      {"once_at beats both", R"({"name":"n","prompt":"p","once_at":1900000000,"cron":"0 9 * * *","daily_hour":7})",
       {sched::Once{1900000000, std::nullopt}}, bar},
      {"once_at digits in text", R"({"name":"n","prompt":"p","once_at":" 1900000000 ","timezone":"UTC"})",
       {sched::Once{1900000000, "UTC"}}, bar},
      {"once_at in RFC 3339", R"({"name":"n","prompt":"p","once_at":"2026-06-01T09:00:00+08:00"})",
       {sched::Once{1780275600, std::nullopt}}, bar},
      {"weekly_weekday alone", R"({"name":"n","prompt":"p","weekly_weekday":3})", {sched::Interval{60}}, bar},
      {"weekly clamped", R"({"name":"n","prompt":"p","weekly_weekday":9,"daily_hour":30,"daily_minute":75})",
       {sched::Weekly{6, 23, 59, std::nullopt}}, bar},
      {"daily with a zone", R"({"name":"n","prompt":"p","daily_hour":9,"timezone":" Asia/Tokyo "})",
       {sched::Daily{9, 0, "Asia/Tokyo"}}, bar},
      {"channels from text", R"({"name":"n","prompt":"p","notify":"tg，Email, email"})", {sched::Interval{60}},
       {NotifyChannel::Telegram, NotifyChannel::Email}},
      {"channels from an array", R"({"name":"n","prompt":"p","notify":[" LOG ",7,"status"]})", {sched::Interval{60}},
       {NotifyChannel::Log, NotifyChannel::StatusBar}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store_tasks({});
    const auto reply = schedule_tool_call("assistant", json::parse(c.arguments));
    ASSERT_TRUE(reply) << reply.error().message;
    const auto tasks = stored();
    ASSERT_EQ(tasks.size(), 1u);
    const tasks::AiTask& task = tasks[0];
    EXPECT_EQ(task.schedule, c.schedule);
    EXPECT_EQ(task.notify, c.notify);
    EXPECT_EQ(task.name, "n");
    EXPECT_EQ(task.prompt, "p");
    EXPECT_EQ(task.agent_id, "assistant");
    EXPECT_TRUE(task.enabled);
    EXPECT_EQ(task.max_retries, 2u);
    EXPECT_EQ(task.timeout_secs, 900u);
    EXPECT_EQ(task.automation_source, "manual");
    EXPECT_EQ(task.notify_policy.max_attempts, 5u);
    EXPECT_FALSE(task.run_policy.approval_source);
  }
}

TEST_F(ScheduleTaskTool, ErrorsStoreNothing) {
  struct Case {
    const char* arguments;
    const char* error;
  };
  const Case cases[] = {
      {R"({"prompt":"p"})", "缺少 `name`"},
      {R"({"name":"n","prompt":"  "})", "需要 `prompt` 或 `workflow_id`"},
      {R"({"name":"  ","prompt":"p"})", "name 不能为空"},
      {R"({"name":"n","prompt":"p","notify":"status, sms"})", "未知通知渠道 `sms`（status_bar/log/telegram/discord/email）"},
      {R"({"name":"n","prompt":"p","escalate_to":[" E-mail "]})",
       "未知升级渠道 `E-mail`（status_bar/log/telegram/discord/email）"},
      {R"({"name":"n","prompt":"p","health_check_url":"HTTP://x"})", "health_check_url 需以 http:// 或 https:// 开头"},
      {R"({"name":"n","prompt":"p","health_check_url":"ftp://x"})", "health_check_url 需以 http:// 或 https:// 开头"},
      {R"({"name":"n","prompt":"p","once_at":"tomorrow"})", "once_at 需为 Unix 秒、RFC3339 或 `YYYY-MM-DD HH:MM`"},
      {R"({"name":"n","prompt":"p","draft":true,"agent_id":"nobody"})",
       "草稿校验未通过：\n[error] agent_id : 未知 Agent `nobody`\n[warning] budget : 未设置每日预算，无人值守任务可能持续产生费用"},
      {R"({"name":"n","prompt":"p","depends_on":"ghost"})", "任务「n」引用了不存在的任务 ID: ghost"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const auto reply = schedule_tool_call("assistant", json::parse(c.arguments));
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().message, c.error);
    EXPECT_TRUE(stored().empty());
  }
  EXPECT_TRUE(schedule_tool_call("a", json::parse(R"({"name":"n","prompt":"p","budget":true})"))
                  .error().message.starts_with("budget 无效: "));
  EXPECT_TRUE(schedule_tool_call("a", json::parse(R"({"name":"n","prompt":"p","watch":7})"))
                  .error().message.starts_with("watch 无效: "));
}

// A draft is filed with its title and author; no task is stored.
TEST_F(ScheduleTaskTool, ADraftIsFiledInsteadOfATask) {
  const auto reply = schedule_tool_call("helper", json::parse(R"({"name":"日报","prompt":"总结","draft":true,"title":" 每日日报 ",
                                                                  "interval_minutes":10,"agent_id":"assistant"})"));
  ASSERT_TRUE(reply) << reply.error().message;
  const std::regex form(
      "✅ 自动化草稿已创建 \\(id: ([0-9a-f-]{36})\\)\n类型: 定时任务\n校验: 0 error / 2 warning\n批准前不会写入 tasks.json "
      "或启用调度。\n请到桌面「设置 → 自动化 → 草稿」预览并批准。");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(*reply, match, form)) << *reply;
  const auto draft = tasks::load_automation_draft(match[1].str());
  ASSERT_TRUE(draft);
  EXPECT_EQ(draft->kind, tasks::DraftKind::Task);
  EXPECT_EQ(draft->title, "每日日报");
  EXPECT_EQ(draft->author_agent_id, "helper");
  EXPECT_EQ(tasks::new_task_spec_from_value(draft->definition)->schedule, (tasks::TaskSchedule{sched::Interval{10}}));
  EXPECT_TRUE(stored().empty());
}

TEST_F(ScheduleTaskTool, LocalOnceAtIsReadInTheServerZone) {
  tasks::set_server_local_zone("America/New_York");
  const auto once = [](const char* at) {
    return schedule_tool_call("a", json{{"name", "n"}, {"prompt", "p"}, {"once_at", at}, {"timezone", "Asia/Tokyo"}});
  };
  ASSERT_TRUE(once("2026-06-01 09:00"));
  // 09:00 in New York in June is 13:00 UTC, whatever the schedule's own zone says.
  EXPECT_EQ(stored().at(0).schedule, (tasks::TaskSchedule{sched::Once{1780318800, "Asia/Tokyo"}}));
  for (const char* shifted : {"2026-03-08 02:30", "2026-11-01 01:30"}) {
    SCOPED_TRACE(shifted);
    EXPECT_EQ(once(shifted).error().message, "once_at 本地时间无效（夏令时歧义）");
  }
}

TEST_F(ScheduleTaskTool, TheReplyNamesScheduleZoneAndTriggers) {
  const auto daily = schedule_tool_call("helper", json::parse(R"({"name":"日报","prompt":"总结","daily_hour":9})"));
  ASSERT_TRUE(daily) << daily.error().message;
  const auto tasks = stored();
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(*daily, fmt::format("✅ 定时任务已创建 (id: {})\n名称: 日报\n调度: Daily {{ hour: 9, minute: 0, timezone: None }}\n"
                                "时区: 服务器本地时区\nAgent: helper\n无需重启，最多 15 秒后生效（执行方轮询加载）。",
                                tasks[0].id));

  const tasks::ApprovalSourceScope chat("telegram:42");
  const auto triggered = schedule_tool_call("a", json::parse(R"({"name":"hooks","prompt":"p","webhook":true,
      "health_check_url":" https://h.example/ping ","health_check_interval_secs":1,"health_check_failure_threshold":0,
      "watch":{"probe":{"kind":"shell","command":"true"},"interval_secs":60},"watch_id":" w1 "})"));
  ASSERT_TRUE(triggered) << triggered.error().message;
  const std::regex shape(
      "(?:.|\\n)*调度: Interval \\{ minutes: 60 \\}\\nAgent: a\\nWebhook: POST /api/tasks/triggers/[0-9a-f]{32}\\n"
      "Secret 请求头: X-Webhook-Secret: [0-9a-f]{64}\\n健康检查: https://h.example/ping（每 5s，连续失败 1 次触发）\\n"
      "Watch: w1（probe=Shell \\{(?:.|\\n)*\\}，间隔 60s，自动修复=false）\\n无需重启(?:.|\\n)*");
  EXPECT_TRUE(std::regex_match(*triggered, shape)) << *triggered;
  EXPECT_EQ(triggered->find("时区"), std::string::npos);
  const auto all = stored();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1].triggers.size(), 3u);
  EXPECT_EQ(all[1].run_policy.approval_source, "telegram:42");
}

TEST(ScheduleTaskToolAliases, ChannelWords) {
  EXPECT_EQ(parse_notify_channel_alias(" TG "), NotifyChannel::Telegram);
  EXPECT_EQ(parse_notify_channel_alias("StatusBar"), NotifyChannel::StatusBar);
  EXPECT_EQ(parse_notify_channel_alias("MAIL"), NotifyChannel::Email);
  EXPECT_EQ(parse_notify_channel_alias("E-mail"), std::nullopt);
  EXPECT_EQ(parse_notify_channel_alias(""), std::nullopt);
}

// A real store with one task, a registered run of it and its checkpoint file.
class ManageTaskTool : public tasks::testing::TaskStoreTest {
 protected:
  void SetUp() override {
    TaskStoreTest::SetUp();
    tasks::AiTask task = interval_task("t1");
    task.name = "日报";
    tasks::AiTask off = interval_task("t2");
    off.name = "周报";
    off.enabled = false;
    store_tasks({task, off});
  }
  static tasks::AiTask stored(std::string_view id) {
    const auto store = tasks::load_task_store();
    const tasks::AiTask* task = tasks::find_task_by_id(store.tasks, id);
    return task ? *task : tasks::AiTask{};
  }
  static Result<std::string> manage(const char* arguments) { return manage_ai_task(json::parse(arguments)); }
};

TEST_F(ManageTaskTool, ArgumentOrderAndLookup) {
  const std::string missing =
      "缺少 `sub_action`（manage 时）或 `action`（旧形状）：enable|disable|pause|resume|delete|run_now|cancel|preempt|clear_checkpoint";
  struct Case {
    const char* arguments;
    std::string error;
  };
  const Case cases[] = {
      {R"({"action":"manage","task_id":"t1"})", missing},
      {R"({"sub_action":"  ","action":"pause","task_id":"t1"})", missing},
      {R"({"sub_action":"pause","task_id":"  "})", "缺少 `task_id`"},
      {R"({"sub_action":"nonsense","task_id":"nobody"})", "任务不存在: nobody"},
      {R"({"sub_action":"pause","task_id":"T1"})", "任务不存在: T1"},
      {R"({"sub_action":"Enable","task_id":" t1 "})",
       "未知 action: Enable（支持 enable|disable|pause|resume|delete|run_now|cancel|preempt|clear_checkpoint）"},
      {R"({"sub_action":"run_now","task_id":"t2"})", "任务「周报」当前已关闭。请先 action=enable，或确认是否要删除。"},
      {R"({"sub_action":"cancel","task_id":"t1"})", "任务「日报」当前没有在运行。"},
      {R"({"sub_action":"丢弃检查点","task_id":"t1"})", "任务「日报」没有可丢弃的检查点。"},
  };
  const tasks::AiTaskStore before = tasks::load_task_store();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const auto reply = manage(c.arguments);
    ASSERT_FALSE(reply) << *reply;
    EXPECT_EQ(reply.error().message, c.error);
  }
  EXPECT_EQ(tasks::load_task_store(), before);
}

TEST_F(ManageTaskTool, TheOperations) {
  // The old call shape names the operation in `action`.
  EXPECT_EQ(*manage(R"({"action":"pause","task_id":"t1"})"),
            "⏸ 已暂停定时任务「日报」(t1)\n暂停只停止后续调度；正在运行的那次如需中断请用 action=cancel。恢复用 action=resume。≤15 秒生效。");
  EXPECT_TRUE(stored("t1").paused);
  EXPECT_EQ(*manage(R"({"sub_action":"恢复","task_id":"t2"})"),
            "▶ 已恢复定时任务「周报」(t2)\n按当前时间重算下次执行；暂停期间错过的时间不补跑。\n注意：任务仍处于 enabled=false，需先 action=enable。");
  EXPECT_EQ(*manage(R"({"sub_action":"resume","task_id":"t1"})"),
            "▶ 已恢复定时任务「日报」(t1)\n按当前时间重算下次执行；暂停期间错过的时间不补跑。");
  EXPECT_FALSE(stored("t1").paused);
  EXPECT_EQ(*manage(R"({"sub_action":"on","task_id":"t2"})"),
            fmt::format("✅ 已启用定时任务「周报」(t2)\n调度: {}\n关闭后不会再执行；重新启用后按下次时间点运行。无需重启，≤15 秒生效。",
                        tasks::describe_task_schedule(stored("t2").schedule)));
  EXPECT_TRUE(stored("t2").enabled);
  EXPECT_EQ(*manage(R"({"sub_action":"run","task_id":"t2"})"), "▶ 已排队立即执行「周报」(t2)");

  // A registered run is cancelled; a checkpoint is dropped.
  tasks::RunHandle run = tasks::register_running_run("t1", tasks::TaskPriority::Normal, true);
  EXPECT_EQ(*manage(R"({"sub_action":"停止","task_id":"t1"})"),
            "⏹ 已请求取消「日报」(t1)；执行器会在安全点停止当前 attempt，不再自动重试。");
  tasks::save_task_checkpoint("t1", "conversation-1", "prompt");
  ASSERT_TRUE(tasks::has_task_checkpoint("t1"));
  EXPECT_EQ(*manage(R"({"sub_action":"clear_checkpoint","task_id":"t1"})"),
            "🧹 已丢弃「日报」(t1) 的续跑检查点；下一次运行从新会话开始。");
  EXPECT_FALSE(tasks::has_task_checkpoint("t1"));
  EXPECT_EQ(*manage(R"({"sub_action":"preempt","task_id":"t1"})"),
            "⏸ 已抢占「日报」(t1)：后续调度暂停，当前 attempt 在安全点停止并保留检查点；恢复用 action=resume 或 run_now。");
  EXPECT_TRUE(stored("t1").paused);
  EXPECT_EQ(*manage(R"({"sub_action":"off","task_id":"t1"})"),
            "⏸ 已关闭定时任务「日报」(t1)\n之后不会再调度执行（工作流 YAML 同步也不会自动重新打开）。\n若要彻底删除请用 action=delete。无需重启，≤15 秒生效。");
  EXPECT_FALSE(stored("t1").enabled);
  EXPECT_EQ(*manage(R"({"sub_action":"remove","task_id":"t1"})"), "🗑 已删除定时任务「日报」(t1)（≤15 秒生效，无需重启）");
  EXPECT_EQ(tasks::load_task_store().tasks.size(), 1u);
}

}  // namespace
}  // namespace zelt::scheduled_task
