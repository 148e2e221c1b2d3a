#include "ai/web_console/tasks/task_actions.hpp"

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/tasks/notification_outbox.hpp"
#include "ai/tasks/replay_record.hpp"
#include "ai/tasks/run_record.hpp"
#include "ai/tasks/run_registry.hpp"
#include "ai/tasks/task_audit.hpp"
#include "ai/tasks/task_confirm_queue.hpp"
#include "ai/tasks/task_store_testing.hpp"
#include "base/record/record.hpp"
#include "base/time.hpp"

namespace zelt::web_console {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The listener's face over a real store in the binary's data directory.
class TaskActionsTest : public tasks::testing::TaskStoreTest {
 protected:
  static json act(const json& body) { return json::parse(task_action_json(body.dump())); }
  static json act_text(std::string_view body) { return json::parse(task_action_json(body)); }
  static tasks::AiTask stored(std::string_view id) {
    const auto store = tasks::load_task_store();
    const tasks::AiTask* task = tasks::find_task_by_id(store.tasks, id);
    EXPECT_NE(task, nullptr) << id;
    return task ? *task : tasks::AiTask{};
  }
  static json failure(std::string_view text) { return json{{"error", text}, {"ok", false}}; }
  static json success(json members = json::object()) {
    members["ok"] = true;
    return members;
  }
  // `count` lines of `line(i)` (oldest first) in `path`.
  template <class Line>
  static void write_lines(const fs::path& path, int count, Line line) {
    std::string text;
    for (int i = 0; i < count; ++i) text += line(i) + "\n";
    write_file(path, text);
  }
  static std::int64_t action_now() { return static_cast<std::int64_t>(base::unix_now_secs()); }
};

TEST_F(TaskActionsTest, RequestsAreReadByTheListenersRules) {
  tasks::AiTask off = interval_task("off");
  off.enabled = false;
  store_tasks({interval_task("t1"), off});
  const struct {
    const char* why;
    std::string body;
    json reply;
  } cases[] = {
      {"not JSON", "nope", failure("expected ident at line 1 column 2")},
      {"an array", "[1]", failure("未知 action: ")},
      {"a string", R"("run")", failure("未知 action: ")},
      {"capital R", R"({"action":"Run","id":"t1"})", failure("未知 action: Run")},
      {"capital P", R"({"action":"Pause","id":"t1"})", failure("未知 action: Pause")},
      {"run without id", R"({"action":"run"})", failure("缺少 id")},
      {"pause without id", R"({"action":"pause"})", failure("任务不存在")},
      {"pause of nothing", R"({"action":"pause","id":"ghost"})", failure("任务不存在")},
      {"resume without id", R"({"action":"resume","id":"  "})", failure("任务不存在")},
      {"run a disabled task", R"({"action":"run","id":"off"})", failure("任务不存在或已停用")},
      {"cancel of a task not running", R"({"action":"cancel","id":"t1"})", failure("任务未在运行")},
      {"create without task", R"({"action":"create"})", failure("缺少 task")},
      {"create with a task of no shape", R"({"action":"create","task":"x"})", failure("缺少 task")},
      {"replay without run id", R"({"action":"replay_run","run_id":" "})", failure("缺少 run_id")},
      {"dismiss of no confirmation", R"({"action":"dismiss_confirm","id":"c9"})", failure("待确认项不存在")},
      {"ack without id", R"({"action":"ack_notification"})", failure("通知不存在或已闭环")},
      {"retry of nothing", R"({"action":"retry_notification","id":"n9"})", failure("通知不存在或不可重试")},
      {"dismiss of nothing", R"({"action":"dismiss_notification","id":"n9"})", failure("通知不存在")},
      {"reset budget", R"({"action":"reset_budget","id":"t1"})", success()},
      {"a checkpoint that is not there", R"({"action":"discard_checkpoint","id":"t1"})", success({{"removed", false}})},
      {"the other name of it", R"({"action":"clear_checkpoint","id":"t1"})", success({{"removed", false}})},
      {"an empty outbox", R"({"action":"notifications"})",
       success({{"items", json::array()}, {"summary", {{"awaiting_ack", 0}, {"failed", 0}, {"queued", 0}, {"total", 0}}}})},
      {"a replay of no run", R"({"action":"replay_run","run_id":"nope"})", failure("运行记录不存在或已被保留策略清理")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(act_text(c.body), c.reply);
  }
  EXPECT_FALSE(stored("off").enabled);
  const std::int64_t before = action_now();
  EXPECT_EQ(act({{"action", " run "}, {"id", " t1 "}}), success({{"queued", true}})) << "both texts are trimmed";
  ASSERT_TRUE(stored("t1").next_run_at);
  EXPECT_GE(*stored("t1").next_run_at, before);
}

TEST_F(TaskActionsTest, ToggleSetsOnlyForABooleanAndFlipsOtherwise) {
  tasks::AiTask off = interval_task("t1");
  off.enabled = false;
  store_tasks({off});
  const struct {
    json enabled;
    bool after;
  } cases[] = {{true, true}, {true, true}, {"yes", false}, {nullptr, true}, {false, false}, {false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.enabled.dump());
    json body{{"action", "toggle"}, {"id", "t1"}};
    if (!c.enabled.is_null()) body["enabled"] = c.enabled;
    EXPECT_EQ(act(body), success());
    EXPECT_EQ(stored("t1").enabled, c.after);
  }
  EXPECT_EQ(act({{"action", "toggle"}, {"id", "ghost"}}), success()) << "an unknown id answers as a known one";
}

TEST_F(TaskActionsTest, ListLengthsFollowEachActionsDefaultAndCap) {
  store_tasks({interval_task("t1")});
  write_lines(tasks::task_audit_path(), 1100, [](int i) { return json{{"task_id", "t1"}, {"n", i}}.dump(); });
  write_lines(*tasks::task_history_path("t1"), 250, [](int i) {
    tasks::TaskResult r;
    r.completed_at = 1000 + i;
    r.success = true;
    return record::to_text_compact(r);
  });
  tasks::OutboxFile outbox;
  outbox.version = 1;
  for (int i = 0; i < 600; ++i) {
    tasks::NotificationEntry e;
    e.id = "n" + std::to_string(i);
    e.channel = tasks::NotifyChannel::Email;
    e.created_at = 1000 + i;
    outbox.entries.push_back(e);
  }
  write_file(tasks::notification_outbox_path(), record::to_text_compact(outbox));
  const std::int64_t now = action_now();
  write_lines(tasks::pending_confirms_path(), 60, [now](int i) {
    return json{{"id", "c" + std::to_string(i)}, {"task_id", "t1"}, {"task_name", "n"},  {"tool_name", "write_file"},
                {"args", json::object()},        {"summary", "s"},  {"created_at", now}, {"expires_at", 0}}
        .dump();
  });
  const struct {
    json body;
    const char* list;
    std::size_t count;
  } cases[] = {
      {{{"action", "audit"}, {"limit", 0}}, "items", 1},
      {{{"action", "audit"}, {"limit", 5000}}, "items", 1000},
      {{{"action", "audit"}}, "items", 50},
      {{{"action", "history"}, {"id", "t1"}, {"limit", 0}}, "history", 1},
      {{{"action", "history"}, {"id", "t1"}, {"limit", 1000}}, "history", 200},
      {{{"action", "history"}, {"id", "t1"}, {"limit", -5}}, "history", 50},
      {{{"action", "history"}, {"id", "t1"}, {"limit", 7.5}}, "history", 50},
      {{{"action", "history"}, {"id", "t1"}, {"limit", "7"}}, "history", 50},
      {{{"action", "notifications"}, {"limit", 0}}, "items", 1},
      {{{"action", "notifications"}, {"limit", 9999}}, "items", 500},
      {{{"action", "notifications"}}, "items", 20},
      {{{"action", "pending_confirms"}}, "items", 50},
      {{{"action", "history_all"}, {"limit", 10}, {"offset", 245}}, "items", 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.dump());
    const json reply = act(c.body);
    ASSERT_EQ(reply["ok"], true) << reply.dump();
    EXPECT_EQ(reply[c.list].size(), c.count);
  }
  EXPECT_EQ(act({{"action", "notifications"}})["summary"]["queued"], 600);
}

TEST_F(TaskActionsTest, HistoryAllPagesTheNewestResultsOfEveryTask) {
  store_tasks({interval_task("a"), interval_task("b")});
  for (const char* id : {"a", "b"}) {
    const int offset = std::string_view(id) == "a" ? 0 : 1;
    write_lines(*tasks::task_history_path(id), 13, [offset](int i) {
      tasks::TaskResult r;
      r.completed_at = 1000 + 2 * i + offset;
      r.success = i % 2 == 0;
      return record::to_text_compact(r);
    });
  }
  // 26 results; offset 10 of them leaves the 16 oldest, of which the first 10 are asked for.
  const json page = act({{"action", "history_all"}, {"limit", 10}, {"offset", 10}});
  ASSERT_EQ(page["items"].size(), 10u);
  EXPECT_EQ(page["items"][0]["result"]["completed_at"], 1015);
  EXPECT_EQ(page["items"][0]["task_id"], "b");
  EXPECT_EQ(page["items"][0]["task_name"], "task b");
  EXPECT_EQ(act({{"action", "history_all"}, {"offset", 11}})["items"].size(), 15u);
  EXPECT_EQ(act({{"action", "history_all"}, {"task_id", "a"}})["items"].size(), 13u);
  EXPECT_EQ(act({{"action", "history_all"}, {"task_id", ""}})["items"].size(), 26u) << "empty: no filter";
  EXPECT_EQ(act({{"action", "history_all"}, {"success", false}})["items"].size(), 12u);
}

TEST_F(TaskActionsTest, RunHistoryFiltersOnlyByAnExactStatusWord) {
  const auto line = [](const char* run, tasks::RunStatus status) {
    tasks::RunRecord r;
    r.run_id = run;
    r.task_id = "t1";
    r.task_name = "n";
    r.status = status;
    r.started_at = r.updated_at = 100;
    r.pid = 1;
    return *tasks::run_record_to_json(r);
  };
  write_file(tasks::run_history_path(), line("r1", tasks::RunStatus::Failed) + "\n" +
                                            line("r2", tasks::RunStatus::Completed) + "\n");
  const struct {
    json status;
    std::size_t count;
  } cases[] = {{"failed", 1}, {"Failed", 2}, {"Running", 2}, {"running", 0}, {7, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status.dump());
    const json reply = act({{"action", "run_history"}, {"status", c.status}});
    EXPECT_EQ(reply["items"].size(), c.count);
  }
  const json item = act({{"action", "run_history"}})["items"][0];
  EXPECT_FALSE(item.contains("task_snapshot"));
  EXPECT_FALSE(item.contains("upstream"));
}

TEST_F(TaskActionsTest, ReplaysAreRefusedWithTheStoresTextsAndAStringFlagIsReadOnly) {
  tasks::RunRecord bare;
  bare.run_id = "bare";
  bare.task_id = "t1";
  bare.task_name = "n";
  bare.pid = 1;
  ASSERT_TRUE(tasks::write_started_task_run(bare));
  EXPECT_EQ(act({{"action", "replay_run"}, {"run_id", "bare"}}),
            failure("该历史运行没有任务快照（P2e 之前的运行无法回放）"));
  tasks::RunRecord kept = bare;
  kept.run_id = "kept";
  kept.task_snapshot = interval_task("t1");
  kept.task_snapshot->agent_id = "no-such-agent";
  ASSERT_TRUE(tasks::write_started_task_run(kept));
  {
    tasks::RunHandle running = tasks::register_running_run("t1", tasks::TaskPriority::Normal, false);
    EXPECT_EQ(act({{"action", "replay_run"}, {"run_id", "kept"}}), failure("原任务当前正在运行，暂不能回放"));
  }
  const json started = act({{"action", "replay_run"}, {"run_id", " kept "}, {"allow_write", "true"}});
  ASSERT_EQ(started["accepted"], true) << started.dump();
  ASSERT_TRUE(started["replay_id"].get<std::string>().starts_with("replay-"));
  // The replay runs on its own thread and leaves its record when it ends.
  std::vector<tasks::ReplayRecord> replays;
  for (int i = 0; i < 400 && replays.empty(); ++i) {
    replays = tasks::read_task_replays(10);
    if (replays.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ASSERT_EQ(replays.size(), 1u);
  EXPECT_EQ(replays[0].replay_id, started["replay_id"]);
  EXPECT_FALSE(replays[0].allow_write) << "the text true is not the boolean";
}

TEST_F(TaskActionsTest, StoreEditsKeepSecretsAndNeverLeaveTheTasksFolder) {
  tasks::AiTask hooked = interval_task("t1");
  hooked.triggers = {tasks::task_trigger::Webhook{"deploy", "s3cret", std::nullopt, std::nullopt}};
  store_tasks({hooked});
  json new_task = record::to_json(tasks::NewTaskSpec{});
  new_task["name"] = "renamed";
  new_task["agent_id"] = "agent";
  new_task["prompt"] = "p";
  new_task["interval_minutes"] = 30;
  new_task["schedule"] = {{"kind", "interval"}, {"minutes", 30}};
  new_task["triggers"] = json::array({{{"kind", "webhook"}, {"id", "deploy"}, {"secret", "***"}}});
  EXPECT_EQ(act({{"action", "update"}, {"id", "ghost"}, {"task", new_task}}), failure("任务不存在"));
  EXPECT_EQ(act({{"action", "update"}, {"id", "t1"}, {"task", new_task}}), success());
  const tasks::AiTask updated = stored("t1");
  EXPECT_EQ(updated.name, "renamed");
  ASSERT_EQ(updated.triggers.size(), 1u);
  EXPECT_EQ(std::get<tasks::task_trigger::Webhook>(updated.triggers[0]).secret, "s3cret");
  // A trigger the stored task does not have gets the empty secret, which the store refuses: the
  // mask is never stored as a secret.
  new_task["triggers"].push_back({{"kind", "webhook"}, {"id", "fresh"}, {"secret", "***"}});
  EXPECT_EQ(act({{"action", "update"}, {"id", "t1"}, {"task", new_task}}),
            failure("任务「renamed」的 Webhook 触发器缺少 id 或 secret"));
  new_task["name"] = "  ";
  EXPECT_EQ(act({{"action", "update"}, {"id", "t1"}, {"task", new_task}}),
            failure("名称不能为空，且需提供 Prompt 或 workflow_id"));
  new_task["name"] = "flow";
  new_task["prompt"] = "";
  new_task["workflow_id"] = "wf";
  new_task["triggers"] = json::array();
  const json created = act({{"action", "create"}, {"task", new_task}});
  ASSERT_EQ(created["ok"], true) << created.dump();
  EXPECT_TRUE(stored(created["id"].get<std::string>()).enabled);

  const fs::path ai = base::data_dir() / "ai";
  EXPECT_EQ(act({{"action", "delete"}, {"id", ".."}}), success());
  EXPECT_TRUE(fs::exists(ai / "tasks.json")) << "the folder above the tasks folder stays";
  EXPECT_EQ(tasks::load_task_store().tasks.size(), 2u);
}

TEST_F(TaskActionsTest, ANotificationIsAcknowledgedOnce) {
  tasks::NotificationRequest request =
      tasks::new_notification_request(tasks::NotifyChannel::Email, "title", "body");
  const auto id = tasks::enqueue_notification(request);
  ASSERT_TRUE(id);
  EXPECT_EQ(act({{"action", "ack_notification"}, {"id", *id}}), success({{"acked", true}}));
  EXPECT_EQ(act({{"action", "ack_notification"}, {"id", *id}}), failure("通知不存在或已闭环"));
  const json passes[] = {act({{"action", "process_notifications"}}), act({{"action", "run_watches"}}),
                         act({{"action", "run_health_checks"}})};
  for (const json& pass : passes) {
    SCOPED_TRACE(pass.dump());
    EXPECT_EQ(pass["ok"], true);
    EXPECT_EQ(pass["report"]["failed"], 0);
  }
}

}  // namespace
}  // namespace zelt::web_console
