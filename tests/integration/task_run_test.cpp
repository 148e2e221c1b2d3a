// A scheduled task run through the real `zelt-agent serve`: a run-on-create task in tasks.json is
// started by the scheduler, its prompt reaches a scripted OpenAI-compatible model on loopback in
// the task's own unattended session, its tool calls are settled by its run policy, and its result
// lands in tasks.json, the task's history, its run record and the audit journal. A write task in a
// git project works in a worktree of its own that is merged back afterwards, and a task's e-mail
// channel reaches a real SMTP server (the system's postfix) on loopback.
#include <poll.h>

#include <fstream>
#include <functional>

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
using http::testing::text_reply;
using http::testing::tool_reply;
using nlohmann::json;
using ::testing::HasSubstr;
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

}  // namespace
}  // namespace zelt::testing
