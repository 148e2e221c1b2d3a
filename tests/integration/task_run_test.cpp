// A scheduled task run through the real `zelt-agent serve`: a run-on-create task in tasks.json is
// started by the scheduler, its prompt reaches a scripted OpenAI-compatible model on loopback in
// the task's own unattended session, its tool calls are settled by its run policy, and its result
// lands in tasks.json, the task's history, its run record and the audit journal. A write task in a
// git project works in a worktree of its own that is merged back afterwards, and a task's e-mail
// channel reaches a real SMTP server (the system's postfix) on loopback.
//
// Unattended runs of a task created over POST /api/tasks and of a hook run send the model their
// prompt inside the system's unattended instruction, and only the prompt counts as what a user said
// (no pause hint from the instruction's own "稍后"/"later", no skill switched on by its "search"); a
// prompt that does ask for a pause gets the labels it gets when typed into `ai -m`; a run's copies
// of its task mask the task's webhook secret; and a write of a run is journalled in the task's
// idempotency ledger, so the retry that resumes the run answers the repeated call from the ledger
// instead of writing again.
#include <poll.h>

#include <fstream>
#include <functional>
#include <memory>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/http/testing/openai_stream_replies.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "mail/testing/real_mail_servers.hpp"
#include "tests/integration/harness.hpp"
#include "tests/integration/serve_fixture.hpp"

namespace zelt::testing {
namespace {

namespace fs = std::filesystem;
using http::testing::ScriptedHttpServer;
using http::testing::ScriptedResponse;
using http::testing::text_reply;
using http::testing::tool_reply;
using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

constexpr const char* kUnattendedStart = "【定时任务 · 无人值守】你必须在本次运行内完成指令中的全部动作";
constexpr const char* kReport = "## 笔记要点\n- 第一条：端口 8080 给开发服务器用。\n- 第二条：每周五整理一次笔记。";

class ScheduledTaskRun : public Serve {
 protected:
  void SetUp() override {
    extra_env_ = {{"http_proxy", ""}, {"https_proxy", ""}, {"all_proxy", ""}, {"HTTP_PROXY", ""},
                  {"HTTPS_PROXY", ""}, {"ALL_PROXY", ""}, {"no_proxy", "127.0.0.1"}};
    ASSERT_EQ(run({"config", "init"}).exit_code, 0);
    fs::create_directories(project());
    std::ofstream(project() / "notes.txt") << "端口 8080 给开发服务器用。每周五整理一次笔记。\n";
    configure_scripted_model(data_dir(), model.url("/v1"), "zh",
                             [&](json& config) { config["project_root"] = project().string(); });
  }
  fs::path project() const { return data_dir() / "project"; }
  fs::path tasks_dir() const { return data_dir() / "ai" / "tasks"; }

  // One enabled task that runs as soon as the scheduler sees it; `change` edits it further.
  void write_task(const std::string& prompt, const std::function<void(json&)>& change = {}) {
    json task = {{"id", "notes"},
                 {"name", "笔记整理"},
                 {"agent_id", "assistant"},
                 {"prompt", prompt},
                 {"interval_minutes", 60},
                 {"schedule", {{"kind", "interval"}, {"minutes", 60}}},
                 {"last_run_at", nullptr},
                 {"next_run_at", nullptr},
                 {"enabled", true},
                 {"run_on_create", true},
                 {"max_retries", 1}};
    if (change) change(task);
    fs::create_directories(data_dir() / "ai");
    std::ofstream(data_dir() / "ai" / "tasks.json") << json{{"tasks", {task}}}.dump(2);
  }
  // Starts the server and waits until the task's first result is stored; gives it.
  json run_until_recorded() {
    const std::uint16_t port = free_loopback_port();
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    start({"--bind", "127.0.0.1:" + std::to_string(port)}, base);
    json result;
    for (int i = 0; i < 1200 && result.is_null(); ++i) {
      const json stored = json::parse(read_all(data_dir() / "ai" / "tasks.json"), nullptr, false);
      if (stored.is_object() && !stored["tasks"][0].value("recent_results", json::array()).empty())
        result = stored["tasks"][0]["recent_results"][0];
      else
        ::poll(nullptr, 0, 25);
    }
    const auto [code, out] = interrupt();
    EXPECT_EQ(code, 0) << out;
    EXPECT_FALSE(result.is_null()) << out;
    return result;
  }
  json request(std::size_t i) const { return json::parse(model.requests().at(i).body); }
  static std::vector<std::string> user_texts(const json& body) {
    std::vector<std::string> texts;
    for (const auto& message : body.at("messages"))
      if (message.value("role", "") == "user" && message["content"].is_string())
        texts.push_back(message["content"].get<std::string>());
    return texts;
  }
  static std::vector<json> lines_of(const fs::path& path) {
    std::vector<json> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) lines.push_back(json::parse(line, nullptr, false));
    return lines;
  }

  ScriptedHttpServer model;
};

TEST_F(ScheduledTaskRun, AReadOnlyTaskReadsAFileAndItsReportIsRecorded) {
  write_task("读取项目里的 notes.txt，列出其中的要点。");
  model.push(tool_reply("call_1", "read_file", json{{"path", (project() / "notes.txt").string()}}.dump()));
  model.push(text_reply(kReport));
  const json result = run_until_recorded();
  EXPECT_TRUE(result.value("success", false)) << result.dump(2);
  EXPECT_EQ(result.value("output", ""), kReport);
  EXPECT_EQ(result.value("attempt", 0), 1);

  ASSERT_EQ(model.requests().size(), 2u);
  const auto first = user_texts(request(0));
  ASSERT_FALSE(first.empty());
  // The run's moment, then the unattended instruction, then the task's prompt.
  const auto moment = first[0].find("【执行时刻】");
  const auto instruction = first[0].find(kUnattendedStart);
  const auto prompt = first[0].find("读取项目里的 notes.txt，列出其中的要点。");
  ASSERT_NE(moment, std::string::npos);
  ASSERT_NE(instruction, std::string::npos);
  ASSERT_NE(prompt, std::string::npos);
  EXPECT_LT(moment, instruction);
  EXPECT_LT(instruction, prompt);
  // The file's content reached the model as the read's result.
  EXPECT_THAT(request(1).at("messages").dump(), HasSubstr("每周五整理一次笔记"));

  const auto history = lines_of(tasks_dir() / "notes" / "history.jsonl");
  ASSERT_EQ(history.size(), 1u);
  EXPECT_TRUE(history[0].value("success", false)) << history[0].dump();
  const json record = json::parse(read_all(tasks_dir() / "notes" / "run.json"), nullptr, false);
  EXPECT_EQ(record.value("status", ""), "completed") << record.dump(2);
  const auto audit = lines_of(tasks_dir() / "audit.jsonl");
  ASSERT_EQ(audit.size(), 1u);
  EXPECT_EQ(audit[0].value("policy", ""), "read_only") << audit[0].dump();
  EXPECT_TRUE(audit[0].value("success", false));
  EXPECT_EQ(audit[0].value("tools_used", json::array()), json::array({"read_file"}));
}

TEST_F(ScheduledTaskRun, TheFinishedRunIsAnnouncedOnItsChannels) {
  write_task("读取项目里的 notes.txt，列出其中的要点。", [](json& task) {
    task["notify"] = {"status_bar", "log", "telegram"};
    task["notify_target"] = "42";
  });
  model.push(text_reply(kReport));
  const json result = run_until_recorded();
  EXPECT_TRUE(result.value("success", false)) << result.dump(2);
  const std::string log = read_all(data_dir() / "logs" / "zelt-agent.log");
  EXPECT_THAT(log, HasSubstr("「笔记整理」成功 — ## 笔记要点")) << log;
  EXPECT_THAT(log, HasSubstr("任务「笔记整理」通知未入队（Telegram）: Telegram Bot Token 未配置")) << log;
  // The status-bar note is logged by the scheduler; nothing is queued for Telegram.
  EXPECT_THAT(log, HasSubstr("定时任务「笔记整理」已完成")) << log;
  EXPECT_FALSE(fs::exists(tasks_dir() / "notification_outbox.json"));
}

TEST_F(ScheduledTaskRun, AShellCallThePolicyRefusesFailsTheRunWithThePolicyHint) {
  write_task("在项目里创建 made.txt。", [](json& task) {
    task["run_policy"] = {{"auto_approve", "none"}, {"queue_high_risk", false}};
  });
  model.push(tool_reply("call_1", "run_shell_command", R"({"command":"touch made.txt"})"));
  model.push(text_reply("（无回复）"));
  const json result = run_until_recorded();
  EXPECT_FALSE(result.value("success", true));
  EXPECT_THAT(result.value("output", ""),
              StartsWith("执行失败: 定时任务工具被拒绝或未授权: run_shell_command。当前任务策略：auto_approve=None · "
                         "allow_all_tools=false · allowlist=（空）。"))
      << result.dump(2);
  EXPECT_FALSE(fs::exists(project() / "made.txt"));
  const json record = json::parse(read_all(tasks_dir() / "notes" / "run.json"), nullptr, false);
  EXPECT_EQ(record.value("status", ""), "failed") << record.dump(2);
  const auto audit = lines_of(tasks_dir() / "audit.jsonl");
  ASSERT_EQ(audit.size(), 1u);
  EXPECT_EQ(audit[0].value("tools_rejected", json::array()), json::array({"run_shell_command"}));
}

TEST_F(ScheduledTaskRun, AnApprovalCardCannotBeSentInThisBuildSoTheCallIsRefused) {
  write_task("把要点写进 notes.md。", [](json& task) {
    task["notify"] = {"telegram"};
    task["notify_target"] = "42";
  });
  model.push(tool_reply("call_1", "write_file",
                        json{{"path", (project() / "notes.md").string()}, {"content", "要点"}}.dump()));
  model.push(text_reply("（无回复）"));
  const json result = run_until_recorded();
  EXPECT_FALSE(result.value("success", true));
  EXPECT_FALSE(result.value("waiting_approval", true));
  EXPECT_THAT(result.value("output", ""), StartsWith("执行失败: 定时任务工具被拒绝或未授权: write_file。当前任务策略："))
      << result.dump(2);
  EXPECT_FALSE(fs::exists(project() / "notes.md"));
  EXPECT_THAT(read_all(data_dir() / "logs" / "zelt-agent.log"),
              HasSubstr("任务「笔记整理」授权卡发送失败（source=telegram:42, id="));
}

TEST_F(ScheduledTaskRun, AReplyThatMakesTheUserWaitIsAnsweredWithTheWaitClaimText) {
  write_task("整理 notes.txt 的要点并给出结论。");
  model.push(text_reply("好的，请稍等"));
  model.push(text_reply(kReport));
  const json result = run_until_recorded();
  EXPECT_TRUE(result.value("success", false)) << result.dump(2);
  EXPECT_EQ(result.value("output", ""), kReport);
  ASSERT_EQ(model.requests().size(), 2u);
  const auto texts = user_texts(request(1));
  ASSERT_FALSE(texts.empty());
  const std::string wait_claim = "【定时任务续跑】你上一句让用户等待或声称稍后会发送，但定时任务无人值守。请立即 write_file 写入 "
                                 "`.zelt-agent/digest.md`（完整正文）";
  EXPECT_TRUE(std::ranges::any_of(texts, [&](const std::string& t) { return t.starts_with(wait_claim); }))
      << request(1).at("messages").dump(2);
}

// A write task (every tool allowed) in a git project works in its own worktree: the model is told
// where, its write lands there, and the branch is merged back into the user's checkout.
TEST_F(ScheduledTaskRun, AWriteTaskInAGitRepositoryWritesInItsWorktree) {
  test_git(project(), {"init", "-q", "-b", "main"});
  test_git(project(), {"add", "notes.txt"});
  test_git(project(), {"commit", "-q", "-m", "notes"});
  configure_scripted_model(data_dir(), model.url("/v1"), "zh", [&](json& config) {
    config["project_root"] = project().string();
    config["permissions"]["file"]["write"] = true;
  });
  write_task("把要点写进 summary.md。", [](json& task) { task["run_policy"] = {{"auto_approve", "all"}}; });
  const fs::path worktree = project() / ".zelt-agent" / "worktrees" / "scheduled-notes";
  model.push(tool_reply("call_1", "write_file", json{{"path", "summary.md"}, {"content", "要点\n"}}.dump()));
  model.push(text_reply(kReport));
  const json result = run_until_recorded();
  EXPECT_TRUE(result.value("success", false)) << result.dump(2);

  ASSERT_EQ(model.requests().size(), 2u);
  const auto first = user_texts(request(0));
  ASSERT_FALSE(first.empty());
  EXPECT_THAT(first[0], HasSubstr("【隔离工作区】本次写任务在 `" + worktree.string() + "` 内执行")) << first[0];
  // The write went to the worktree, whose branch was merged into the user's branch.
  EXPECT_THAT(tool_result_in(request(1), "call_1"), HasSubstr((worktree / "summary.md").string()));
  EXPECT_THAT(result.value("output", ""),
              HasSubstr("【隔离工作区】已将委派分支 `zelt-agent/delegation-scheduled-notes` 合并到主工作区。"))
      << result.dump(2);
  EXPECT_EQ(read_all(project() / "summary.md"), "要点\n");
  EXPECT_THAT(test_git(project(), {"log", "--format=%s", "main"}), HasSubstr("scheduled-notes"));
  EXPECT_FALSE(fs::exists(worktree)) << "the merged worktree is removed";
}

// Without a git repository the write task works in the main workspace and the note names why.
TEST_F(ScheduledTaskRun, AWriteTaskOutsideAGitRepositoryIsToldWhyItHasNoWorktree) {
  write_task("把要点写进 summary.md。", [](json& task) { task["run_policy"] = {{"auto_approve", "all"}}; });
  model.push(text_reply(kReport));
  const json result = run_until_recorded();
  const std::string note = "【无隔离工作区】项目根 `" + project().string() +
                           "` 不是 git 仓库；变更会直接写入主工作区（已有路径级写租约防止同一文件同时写入）。";
  ASSERT_FALSE(model.requests().empty());
  EXPECT_THAT(user_texts(request(0)).at(0), HasSubstr(note));
  EXPECT_THAT(result.value("output", ""), HasSubstr(note)) << result.dump(2);
}

// A task with an e-mail channel: the finished run queues its mail and the outbox hands it to a
// real SMTP server on loopback, which delivers it into the recipient's maildir.
TEST_F(ScheduledTaskRun, ATaskWithAnEmailChannelDeliversItsMail) {
  auto started = mail::testing::RealMailServers::start({{"agent@test.example", "smtp-secret"}, {"boss@test.example", ""}});
  ASSERT_TRUE(started) << started.error();
  const auto& servers = *started;
  configure_scripted_model(data_dir(), model.url("/v1"), "zh", [&](json& config) {
    config["project_root"] = project().string();
    config.update(json{{"smtp_from", "agent@test.example"}, {"smtp_host", "127.0.0.1"},
                       {"smtp_port", servers->smtps_port()}, {"smtp_user", "agent@test.example"},
                       {"smtp_pass", "smtp-secret"}, {"smtp_tls", "Tls"}, {"smtp_verify_cert", false}});
  });
  write_task("读取项目里的 notes.txt，列出其中的要点。", [](json& task) {
    task["notify"] = {"email"};
    task["notify_target"] = "boss@test.example";
  });
  model.push(text_reply(kReport));
  const std::uint16_t port = free_loopback_port();
  start({"--bind", "127.0.0.1:" + std::to_string(port)}, "http://127.0.0.1:" + std::to_string(port));
  const auto mails = servers->wait_for_messages("boss@test.example", 1);
  const fs::path outbox = tasks_dir() / "notification_outbox.json";
  // The outbox records the delivery after the server took the mail.
  const bool recorded = eventually([&] {
    const json entries = json::parse(read_all(outbox), nullptr, false);
    return entries.is_object() && !entries["entries"].empty() && entries["entries"][0].value("status", "") == "sent";
  });
  const auto [code, out] = interrupt();
  EXPECT_EQ(code, 0) << out;
  ASSERT_EQ(mails.size(), 1u) << servers->logs() << read_all(data_dir() / "logs" / "zelt-agent.log");
  EXPECT_THAT(mails[0], HasSubstr("Subject: 定时任务「笔记整理」成功\n"));
  EXPECT_THAT(mails[0], HasSubstr("From: agent@test.example\n"));
  EXPECT_THAT(mails[0], HasSubstr("- 第一条：端口 8080 给开发服务器用。"));
  EXPECT_TRUE(recorded) << read_all(outbox);
}

constexpr const char* kHookToken = "hook-token-unattended";
constexpr const char* kHintStart = "（系统提示：";
constexpr const char* kPauseHint = "（系统提示：用户希望**暂停当前工作**";
// The instructions of the built-in return-series skill, which a message about searching must not
// switch on.
constexpr const char* kQuantStatsInstructions = "你是量化收益分析助手";

// Runs of tasks created over the tasks API and of the hook API, in a server started per test.
class UnattendedRuns : public ScheduledTaskRun {
 protected:
  // The configuration in `language` with the hook API and file writes on, then the server.
  void start_server(const std::string& language) {
    configure_scripted_model(data_dir(), model.url("/v1"), language, [&](json& config) {
      config["project_root"] = project().string();
      config["permissions"]["file"]["write"] = true;
      config["automation_hook"] = {{"enabled", true}, {"token", kHookToken}, {"default_allow_all_tools", false}};
    });
    admin_ = generated_admin_token();
    const std::uint16_t port = free_loopback_port();
    base_ = "http://127.0.0.1:" + std::to_string(port);
    ASSERT_NO_FATAL_FAILURE(start({"--bind", "127.0.0.1:" + std::to_string(port)}, base_));
  }

  // Creates a task that runs at once; `change` edits the task first. Its id.
  std::string create_task(const std::string& prompt, const std::function<void(json&)>& change = {}) {
    json task = interval_task("unattended", prompt);
    task["run_on_create"] = true;
    task["max_retries"] = 1;
    task["timeout_secs"] = 120;
    if (change) change(task);
    const auto reply = post_json(base_ + "/api/tasks", json{{"action", "create"}, {"task", task}}.dump(), {{"x-auth", admin_}});
    const json created = body(reply);
    EXPECT_TRUE(created.is_object() && created.value("ok", false)) << (reply ? reply->body : "(no answer)");
    return created.is_object() ? created.value("id", "") : std::string();
  }
  // The task's first stored result, once there is one.
  json recorded_result(const std::string& id) {
    json result;
    EXPECT_TRUE(eventually(
        [&] {
          const json stored = json::parse(read_all(data_dir() / "ai" / "tasks.json"), nullptr, false);
          if (!stored.is_object()) return false;
          for (const json& task : stored["tasks"])
            if (task.value("id", "") == id && !task.value("recent_results", json::array()).empty())
              result = task["recent_results"][0];
          return !result.is_null();
        },
        2400))
        << read_all(output_);
    return result.is_object() ? result : json::object();
  }
  json hook_run(const std::string& prompt) {
    const json reply = body(post_json(base_ + "/api/hook/run", json{{"prompt", prompt}, {"wait", true}}.dump(),
                          {{"Authorization", std::string("Bearer ") + kHookToken}}));
    return reply.is_object() ? reply : json::object();
  }

  // The first request to the model that carries `text`.
  json first_request_with(const std::string& text) const {
    for (const auto& request : model.requests())
      if (request.body.find(text) != std::string::npos) return json::parse(request.body);
    ADD_FAILURE() << "no request carries " << text;
    return json::object();
  }
  // The system hints among the user messages of a request, in order.
  static std::vector<std::string> hints(const json& request) {
    std::vector<std::string> found;
    for (const json& message : request.value("messages", json::array()))
      if (message.value("role", "") == "user" && message["content"].is_string() &&
          message["content"].get<std::string>().starts_with(kHintStart))
        found.push_back(message["content"].get<std::string>());
    return found;
  }

  // A task and a hook run in `language`: each one's first request holds its prompt inside the
  // unattended instruction, and neither the pause hint nor the skill's instructions (a hint the
  // prompt's own words call for may come, as it does when they are typed).
  void expect_plain_first_requests(const std::string& language, const std::string& task_prompt,
                                   const std::string& hook_prompt, const std::string& instruction) {
    ASSERT_NO_FATAL_FAILURE(start_server(language));
    model.push(text_reply("## Report\n- Port 8080 is for the dev server.\n- 端口 8080 给开发服务器用。"));
    const std::string id = create_task(task_prompt, [](json& task) {
      task["triggers"] = {{{"kind", "webhook"}, {"id", "deploy"}, {"secret", "hook-pw-in-clear"}}};
    });
    EXPECT_TRUE(recorded_result(id).value("success", false));
    // The store keeps the one clear copy of the webhook secret; the run's copies mask it.
    EXPECT_THAT(read_all(data_dir() / "ai" / "tasks.json"), HasSubstr("hook-pw-in-clear"));
    for (const fs::path& copy : {tasks_dir() / id / "run.json", tasks_dir() / "run_history.jsonl"}) {
      const std::string text = read_all(copy);
      EXPECT_THAT(text, HasSubstr(R"("secret":"***")")) << copy;
      EXPECT_THAT(text, Not(HasSubstr("hook-pw-in-clear"))) << copy;
    }
    model.push(text_reply("## Report\n- Port 8080 is for the dev server.\n- 端口 8080 给开发服务器用。"));
    const json hooked = hook_run(hook_prompt);
    EXPECT_EQ(hooked.value("success", false), true) << hooked.dump();
    for (const std::string& prompt : {task_prompt, hook_prompt}) {
      SCOPED_TRACE(prompt);
      const json first = first_request_with(prompt);
      const std::string text = first.dump();
      EXPECT_THAT(text, HasSubstr(instruction));
      EXPECT_THAT(text, Not(HasSubstr(kPauseHint)));
      EXPECT_THAT(text, Not(HasSubstr(kQuantStatsInstructions)));
    }
    const auto [code, out] = interrupt();
    EXPECT_EQ(code, 0) << out;
  }

  std::string admin_;
  std::string base_;
};

TEST_F(UnattendedRuns, EnglishRunsCarryNoPauseHintAndNoSkillOfTheInstructionsWords) {
  expect_plain_first_requests("en", "Search notes.txt for the port number and say what it is for.",
                              "Search notes.txt once more and summarise it.", "[Scheduled task · unattended]");
}

TEST_F(UnattendedRuns, ChineseRunsCarryNoPauseHint) {
  expect_plain_first_requests("zh", "读取项目里的 notes.txt，列出其中的要点。", "再读一次 notes.txt 并总结。",
                              "【定时任务 · 无人值守】");
}

// A prompt that itself asks for a pause is labelled as it is in a chat, once.
TEST_F(UnattendedRuns, APromptThatAsksForAPauseGetsTheLabelsOfTheSamePromptTyped) {
  const std::string prompt = "pause the nightly job later";
  ASSERT_NO_FATAL_FAILURE(start_server("zh"));
  model.push(text_reply("## 夜间任务\n- 今晚的夜间任务已记下，不再运行。"));
  const std::string id = create_task(prompt);
  EXPECT_TRUE(recorded_result(id).value("success", false)) << recorded_result(id).dump();
  const json task_request = first_request_with(prompt);
  const auto [code, out] = interrupt();
  EXPECT_EQ(code, 0) << out;

  model.push(text_reply("好的。"));
  const RunResult typed = run({"ai", "-y", "-m", prompt});
  ASSERT_EQ(typed.exit_code, 0) << typed.err;
  const json typed_request = json::parse(model.requests().back().body);
  const auto labels = hints(task_request);
  ASSERT_EQ(labels.size(), 1u) << task_request.dump();
  EXPECT_TRUE(labels[0].starts_with(kPauseHint)) << labels[0];
  EXPECT_EQ(labels, hints(typed_request));
}

// The run's write is journalled; its first attempt then fails, and the retry resumes the
// conversation: the ledger is there, and the model's repeated write is answered from it while the
// file keeps what the user put there in between.
TEST_F(UnattendedRuns, AResumedRunAnswersARepeatedWriteFromTheLedger) {
  ASSERT_NO_FATAL_FAILURE(start_server("zh"));
  const fs::path out = project() / "out.md";
  const std::string write = json{{"path", out.string()}, {"content", "## 要点\n- 端口 8080\n"}}.dump();
  model.push(tool_reply("call_1", "write_file", write));
  model.push(ScriptedResponse::json(400, R"({"error":{"message":"bad request","type":"invalid_request_error"}})"));
  auto resumed = std::make_shared<http::testing::Gate>();
  ScriptedResponse repeated = tool_reply("call_2", "write_file", write);
  repeated.before_head = {http::testing::WaitFor{resumed}};
  model.push(std::move(repeated));
  model.push(text_reply("## 要点\n- 已写入 out.md：端口 8080 给开发服务器用。"));
  const std::string id = create_task("把 notes.txt 的要点写进 out.md。", [](json& task) {
    task["max_retries"] = 2;
    task["run_policy"] = {{"auto_approve", "all"}};
  });

  ASSERT_TRUE(model.wait_for_requests(3, std::chrono::seconds(60))) << read_all(output_);
  // The write's pending mark, then its result.
  const auto ledger = lines_of(tasks_dir() / id / "idempotency.jsonl");
  ASSERT_EQ(ledger.size(), 2u);
  EXPECT_EQ(ledger[0].value("status", ""), "pending");
  EXPECT_EQ(ledger[1].value("tool", ""), "write_file");
  EXPECT_EQ(ledger[1].value("status", ""), "done");
  EXPECT_EQ(ledger[1].value("key", ""), ledger[0].value("key", ""));
  EXPECT_EQ(ledger[1].value("result", ""), "已写入 " + out.string());
  EXPECT_EQ(read_all(out), "## 要点\n- 端口 8080\n");
  std::ofstream(out) << "用户改过\n";
  resumed->open();

  const json result = recorded_result(id);
  EXPECT_TRUE(result.value("success", false)) << result.dump(2);
  ASSERT_EQ(model.requests().size(), 4u);
  const json resume = json::parse(model.requests()[2].body);
  EXPECT_THAT(resume.dump(), HasSubstr("【恢复任务】上次执行在完成前中断"));
  EXPECT_THAT(tool_result_in(json::parse(model.requests()[3].body), "call_2"),
              HasSubstr("⏭ 本次任务之前的运行已成功执行过相同调用，恢复后跳过重复副作用。"));
  EXPECT_EQ(read_all(out), "用户改过\n");
  const auto [code, output] = interrupt();
  EXPECT_EQ(code, 0) << output;
}

// A task whose policy approves every call still meets a Deny override: its manage_profile call is
// refused with the global deny and the profile keeps its key.
TEST_F(ScheduledTaskRun, ADenyOverrideHoldsForACallThePolicyApproves) {
  configure_scripted_model(data_dir(), model.url("/v1"), "zh", [&](json& config) {
    config["project_root"] = project().string();
    config["self_config_authorized"] = true;
    config["permissions"]["tool_overrides"] = json::array({{{"tool_name", "manage_profile"}, {"mode", "Deny"}}});
  });
  const json before = json::parse(read_all(data_dir() / "ai" / "config.json")).at("api_profiles");
  write_task("把 API 密钥换成新的。", [](json& task) {
    task["run_policy"] = {{"auto_approve", "all"}, {"allow_all_tools", true}, {"queue_high_risk", false}};
  });
  model.push(
      tool_reply("call_1", "manage_profile", R"({"action":"api","field":"api_key","value":"sk-task-key-5521"})"));
  model.push(text_reply("密钥没有改成。"));
  (void)run_until_recorded();
  EXPECT_EQ(json::parse(read_all(data_dir() / "ai" / "config.json")).at("api_profiles"), before);
  ASSERT_GE(model.requests().size(), 2u);
  std::string refusal;
  const json second = request(1);
  for (const json& message : second.at("messages"))
    if (message.value("tool_call_id", "") == "call_1") refusal = message.at("content").get<std::string>();
  EXPECT_THAT(refusal, HasSubstr("已被全局禁止"));
}

}  // namespace
}  // namespace zelt::testing
