// Watch probes against real things: a scripted HTTP server on loopback, commands run by /bin/sh,
// files on disk; and the texts built from their outcomes.
#include "ai/task_workers/watch_probe.hpp"

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "ai/config/ai_config.hpp"
#include "ai/task_workers/held_response_testing.hpp"
#include "ai/config_store/config_store.hpp"
#include "ai/tasks/task_store_testing.hpp"
#include "base/http/testing/scripted_http_server.hpp"

namespace zelt::task_workers {
namespace {

namespace fs = std::filesystem;
namespace c = tasks::watch_criterion;
using http::testing::ScriptedHttpServer;
using http::testing::ScriptedResponse;

tasks::WatchSpec probe_watch(tasks::WatchProbe probe, tasks::WatchCriterion criterion = c::ExitSuccess{}) {
  tasks::WatchSpec watch;
  watch.probe = std::move(probe);
  watch.criterion = std::move(criterion);
  return watch;
}
WatchProbeOutcome shell_probe(std::string command, tasks::WatchCriterion criterion = c::ExitSuccess{},
                              std::optional<std::string> cwd = std::nullopt, std::uint64_t timeout = 10) {
  return run_watch_probe(probe_watch(tasks::watch_probe::Shell{std::move(command), std::move(cwd), timeout},
                                     std::move(criterion)));
}

class WatchProbeTest : public tasks::testing::TaskStoreTest {
 protected:
  static void set_project_root(const std::optional<fs::path>& root) {
    config::AiConfig config;
    if (root) config.project_root = root->string();
    ASSERT_TRUE(config_store::save_ai_config(config));
  }
};

TEST_F(WatchProbeTest, HttpStatusesBodiesAndCriteria) {
  const std::string far_needle = "FAR-NEEDLE";
  const std::string long_body = std::string(8192, 'a') + far_needle;
  const struct {
    const char* name;
    int status;
    std::string body;
    tasks::WatchCriterion criterion;
    bool ok;
    std::optional<std::string> error;
    std::string output;
  } cases[] = {
      {"204 is healthy", 204, "", c::ExitSuccess{}, true, std::nullopt, ""},
      {"503 is not", 503, "down", c::ExitSuccess{}, false, "HTTP 503", ""},
      {"503 expected", 503, "down", c::HttpStatus{503}, true, std::nullopt, ""},
      {"404 where 200 is expected", 404, "", c::HttpStatus{200}, false, "期望 HTTP 200，实际 404", ""},
      {"a needle in the body", 200, "status: green", c::OutputContains{"green"}, true, std::nullopt, "status: green"},
      {"a needle that must be absent", 200, "status: red", c::OutputNotContains{"red"}, false, "响应包含 `red`",
       "status: red"},
      {"a needle past 8192 bytes", 200, long_body, c::OutputContains{far_needle}, false,
       "响应不含 `" + far_needle + "`", std::string(4000, 'a') + "…"},
      {"bytes that are not text", 200, "ok \xff", c::OutputContains{"ok \xff"}, true, std::nullopt, "ok \uFFFD"},
      {"file_exists", 200, "x", c::FileExists{}, false, "HTTP probe 不支持判据 FileExists", ""},
      {"file_contains", 200, "x", c::FileContains{"a \"b\""}, false,
       R"(HTTP probe 不支持判据 FileContains { needle: "a \"b\"" })", ""},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    ScriptedHttpServer server;
    server.push(ScriptedResponse::text(row.status, row.body));
    const WatchProbeOutcome outcome =
        run_watch_probe(probe_watch(tasks::watch_probe::Http{server.url("/health"), 5}, row.criterion));
    EXPECT_EQ(outcome.ok, row.ok);
    EXPECT_EQ(outcome.error, row.error);
    EXPECT_EQ(outcome.http_status, row.status);
    EXPECT_EQ(outcome.output, row.output) << "only the output criteria read the body";
    EXPECT_FALSE(outcome.exit_code);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].method, "GET");
  }
}

TEST_F(WatchProbeTest, HttpAddressesOfAnotherFormAndAServerThatNeverAnswers) {
  ScriptedHttpServer server;
  for (const std::string& url : {"HTTP://127.0.0.1:" + std::to_string(server.port()) + "/", " " + server.url("/"),
                                std::string("ftp://127.0.0.1/")}) {
    SCOPED_TRACE(url);
    const WatchProbeOutcome outcome = run_watch_probe(probe_watch(tasks::watch_probe::Http{url, 5}));
    EXPECT_EQ(outcome, (WatchProbeOutcome{"", std::string(kProbeUrlSchemeError), std::nullopt, std::nullopt, false}));
  }
  EXPECT_TRUE(server.requests().empty());

  // A time-out of 0 is taken as one second.
  const auto silent = testing::held_response(200, "late");
  server.push(silent.response);
  const WatchProbeOutcome outcome = run_watch_probe(probe_watch(tasks::watch_probe::Http{server.url("/"), 0}));
  silent.gate->open();
  EXPECT_FALSE(outcome.ok);
  EXPECT_FALSE(outcome.http_status);
  ASSERT_TRUE(outcome.error);
  EXPECT_TRUE(outcome.error->starts_with("request timed out")) << *outcome.error;
  EXPECT_TRUE(outcome.error->find("after 1") != std::string::npos) << *outcome.error;
  EXPECT_EQ(clamp_probe_timeout(0, 60), 1u);
  EXPECT_EQ(clamp_probe_timeout(600, 60), 60u);
  EXPECT_EQ(clamp_probe_timeout(300, 120), 120u);
  EXPECT_EQ(clamp_probe_timeout(7, 60), 7u);
}

TEST_F(WatchProbeTest, ShellRunsJudgedOnTheirWholeText) {
  const struct {
    const char* command;
    tasks::WatchCriterion criterion;
    bool ok;
    std::optional<std::string> error;
    std::optional<std::int32_t> exit_code;
  } cases[] = {
      {"exit 3", c::ExitSuccess{}, false, "退出码 3", 3},
      {"true", c::ExitSuccess{}, true, std::nullopt, 0},
      // The header lines are part of the judged text.
      {"exit 1", c::OutputContains{"stdout:"}, true, std::nullopt, 1},
      {"echo hello", c::OutputNotContains{"hello"}, false, "输出包含 `hello`", 0},
      {"echo hello", c::OutputContains{"Hello"}, false, "输出不含 `Hello`", 0},
      {"true", c::FileExists{}, false, "文件不存在或不可读", 0},
      {"echo ok", c::FileContains{"ok"}, true, std::nullopt, 0},
      {"true", c::HttpStatus{200}, false, "该判据只适用于 HTTP probe", 0},
      {"  \t", c::ExitSuccess{}, false, "shell probe 命令为空", std::nullopt},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.command);
    const WatchProbeOutcome outcome = shell_probe(row.command, row.criterion);
    EXPECT_EQ(outcome.ok, row.ok);
    EXPECT_EQ(outcome.error, row.error);
    EXPECT_EQ(outcome.exit_code, row.exit_code);
    EXPECT_FALSE(outcome.http_status);
  }
  EXPECT_EQ(shell_probe("true").output, "exit=0\nstdout:\n\nstderr:\n");
  const std::string cut = shell_probe("head -c 5000 /dev/zero | tr '\\0' a").output;
  EXPECT_EQ(cut, "exit=0\nstdout:\n" + std::string(4000 - 15, 'a') + "…");
}

TEST_F(WatchProbeTest, AShellTimeOutKillsTheProcessTree) {
  const fs::path pid_file = base::data_dir() / "probe-child.pid";
  const WatchProbeOutcome outcome =
      shell_probe("sleep 60 & echo $! > '" + pid_file.string() + "'; wait", c::ExitSuccess{}, std::nullopt, 1);
  EXPECT_FALSE(outcome.ok);
  EXPECT_FALSE(outcome.exit_code);
  EXPECT_EQ(outcome.output, "");
  ASSERT_TRUE(outcome.error);
  EXPECT_TRUE(outcome.error->starts_with("命令执行超时（超过 1 秒），已终止进程。")) << *outcome.error;
  const int child = std::stoi(read_file(pid_file));
  // Killed: gone, or a zombie waiting for its new parent.
  const std::string stat = read_file("/proc/" + std::to_string(child) + "/stat");
  EXPECT_TRUE(stat.empty() || stat.find(") Z ") != std::string::npos) << stat;
}

TEST_F(WatchProbeTest, WorkingFoldersAndFilePathsFromTheProjectRoot) {
  const fs::path root = base::data_dir() / "project";
  fs::create_directories(root / "sub");
  const fs::path own = fs::current_path();
  const fs::path elsewhere = base::data_dir();
  const std::string pwd = "pwd -P";
  const auto folder_of = [&](std::optional<std::string> cwd) {
    const WatchProbeOutcome outcome = shell_probe(pwd, c::ExitSuccess{}, std::move(cwd));
    EXPECT_TRUE(outcome.ok) << outcome.output;
    const auto start = outcome.output.find("stdout:\n") + 8;
    return fs::path(outcome.output.substr(start, outcome.output.find('\n', start) - start));
  };
  const auto canonical = [](const fs::path& p) { return fs::canonical(p); };

  set_project_root(std::nullopt);
  EXPECT_EQ(folder_of(std::nullopt), canonical(own));
  EXPECT_EQ(folder_of("sub"), canonical(own)) << "a relative folder without a project root";
  EXPECT_EQ(folder_of(" " + elsewhere.string() + " "), canonical(elsewhere));

  set_project_root(root);
  EXPECT_EQ(folder_of(std::nullopt), canonical(root));
  EXPECT_EQ(folder_of("  "), canonical(root));
  EXPECT_EQ(folder_of("sub"), canonical(root / "sub"));
  EXPECT_EQ(folder_of(elsewhere.string()), canonical(elsewhere));

  // File probes: a relative path from the project root, else from the agent's own folder.
  write_file(root / "status.txt", "state: ready\n");
  const auto file_probe = [](std::string path, tasks::WatchCriterion criterion = c::ExitSuccess{}) {
    return run_watch_probe(probe_watch(tasks::watch_probe::ReadFile{std::move(path)}, std::move(criterion)));
  };
  EXPECT_TRUE(file_probe("status.txt").ok);
  EXPECT_EQ(file_probe("status.txt").output, "state: ready\n");
  EXPECT_TRUE(file_probe("status.txt", c::FileExists{}).ok);
  EXPECT_EQ(file_probe("status.txt", c::FileNotContains{"ready"}).error, "文件包含 `ready`");
  EXPECT_EQ(file_probe("status.txt", c::FileContains{"busy"}).error, "文件不含 `busy`");
  EXPECT_EQ(file_probe("status.txt", c::HttpStatus{200}).error, "该判据只适用于 HTTP probe");
  const WatchProbeOutcome missing = file_probe("absent.txt");
  EXPECT_EQ(missing, (WatchProbeOutcome{"", "读取 " + (root / "absent.txt").string() + " 失败: No such file or directory",
                                        std::nullopt, std::nullopt, false}));

  set_project_root(std::nullopt);
  const std::string own_name = "watch-probe-own-folder.txt";
  write_file(own / own_name, "here");
  EXPECT_EQ(file_probe(own_name, c::FileContains{"here"}).ok, true);
  fs::remove(own / own_name);
  EXPECT_EQ(file_probe("status.txt").error, "读取 status.txt 失败: No such file or directory");
}

TEST(WatchProbeTexts, ExitLines) {
  const struct {
    const char* text;
    std::optional<std::int32_t> code;
  } cases[] = {
      {"exit= -7\r\nstdout:\n", -7}, {"exit=0\nstdout:\n", 0}, {"exit=+12", 12}, {"exit=2147483647\n", 2147483647},
      {"exit=-2147483648\n", -2147483647 - 1}, {"exit=\nstdout:", std::nullopt}, {"exit=2147483648\n", std::nullopt},
      {"Exit=1\n", std::nullopt}, {"exit", std::nullopt}, {"exit=-\n", std::nullopt}, {"exit=+-1\n", std::nullopt},
      {"exit=1x\n", std::nullopt}, {"", std::nullopt}, {"stdout:\nexit=1\n", std::nullopt}, {"exit= 4 \n", 4},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(parse_exit_line(row.text), row.code);
  }
}

TEST(WatchProbeTexts, DescriptionsAreMasked) {
  const tasks::testing::MaskedSecret masked("sk-live-123456");
  const struct {
    WatchProbeOutcome outcome;
    const char* text;
  } cases[] = {
      {{"exit=3\nstdout:\nsk-live-123456\nstderr:\n", "退出码 3", 3, std::nullopt, false},
       "退出码: 3\n错误: 退出码 3\n探测输出:\nexit=3\nstdout:\nsk-****\nstderr:\n"},
      {{"", "HTTP 503", std::nullopt, 503, false}, "HTTP 状态: 503\n错误: HTTP 503\n探测输出:\n"},
      {{"fine", "  ", std::nullopt, std::nullopt, false}, "探测输出:\nfine"},
      {{"", std::nullopt, std::nullopt, std::nullopt, true}, "探测输出:\n"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(describe_probe_outcome(row.outcome), row.text);
  }
}

}  // namespace
}  // namespace zelt::task_workers
