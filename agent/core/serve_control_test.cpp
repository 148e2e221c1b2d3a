#include "agent/core/serve_control.hpp"

#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "base/http/testing/scripted_http_server.hpp"
#include "base/paths.hpp"
#include "base/platform/child_process.hpp"
#include "base/platform/process_table.hpp"
#include "base/testing/scoped_temp_dir.hpp"
#include "base/testing/file_text.hpp"

namespace zelt::core {
namespace {
using zelt::testing::write_file;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void no_pause(std::chrono::milliseconds) {}

TEST(TailLines, TakesTheLastLinesOfAUtf8File) {
  zelt::testing::ScopedTempDir dir;
  const struct {
    const char* content;
    std::size_t n;
    const char* tail;
  } cases[] = {
      {"a\r\nb\nc", 2, "b\nc"}, {"a\nb\n", 5, "a\nb"}, {"", 3, ""}, {"only", 1, "only"}, {"bad \xff byte\n", 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    write_file(dir / "log", c.content);
    EXPECT_EQ(tail_lines(dir / "log", c.n), c.tail);
  }
  EXPECT_EQ(tail_lines(dir / "missing", 3), "");
}

TEST(DetachOutcome, GivesEachOutcomesText) {
  const fs::path pid_file = "/d/zelt-agent.pid";
  const struct {
    DetachOutcome outcome;
    std::optional<std::uint32_t> listening;
    const char* output;
    std::string text;
    bool error;
  } cases[] = {
      {DetachOutcome::AlreadyRunning, 77u, "",
       "zelt-agent 已在运行（实际监听 pid=77）：http://127.0.0.1:1/admin\n本次**未启动新实例**（重复启动是安全的：子进程发现端口已占会自己退出）。\n探活: zelt-agent ping",
       false},
      {DetachOutcome::Started, std::nullopt, "",
       "zelt-agent 已在后台启动 (pid=12)\npid 文件: /d/zelt-agent.pid\n管理页: http://127.0.0.1:1/admin\n日志:   zelt-agent logs "
       "--tail\nGUI:    zelt-agent panel\n探活: zelt-agent ping",
       false},
      {DetachOutcome::StartedNotReady, std::nullopt, "",
       "zelt-agent 已启动但**尚未就绪** (pid=12) —— 别当成成功：\n用 `zelt-agent ping` 确认；起不来就看 `zelt-agent logs --tail`。", false},
      {DetachOutcome::Exited, std::nullopt, "  \n ",
       "❌ zelt-agent **启动失败**：子进程已退出 (pid=12)。\n最常见的原因是这个 bind 已被别的实例占用。\n最近进程输出：\n（守护 stdout 日志为空）", true},
      {DetachOutcome::Exited, 5u, " boom \n",
       "❌ zelt-agent **启动失败**：子进程已退出 (pid=12)。\n最常见的原因是这个 bind 已被别的实例占用（实际监听 pid=5）。\n最近进程输出：\nboom", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const DetachMessage m = detach_outcome_message(c.outcome, 12, c.listening, "127.0.0.1:1", pid_file, c.output);
    EXPECT_EQ(m.text, c.text);
    EXPECT_EQ(m.error, c.error);
  }
}

TEST(ServeStatusText, ReportsEachSituation) {
  ServeStatus base;
  base.pid_file = "/d/zelt-agent.pid";
  base.bind = "127.0.0.1:9876";
  const auto with = [&](auto change) {
    ServeStatus s = base;
    change(s);
    return s;
  };
  const struct {
    const char* name;
    ServeStatus status;
    const char* text;
  } cases[] = {
      {"nothing", base,
       "autostart: disabled\npid_file: /d/zelt-agent.pid (缺失)\nservice: stopped\nhint: zelt-agent serve --detach --bind 127.0.0.1:9876\n"},
      {"running without a pid file", with([](ServeStatus& s) { s.running = true; s.autostart = true; }),
       "autostart: enabled\npid_file: /d/zelt-agent.pid (缺失)\nservice: running\n"},
      {"a dead pid and another instance", with([](ServeStatus& s) {
         s.running = true;
         s.pid = 5;
         s.listening_pid = 9;
       }),
       "autostart: disabled\npid_file: /d/zelt-agent.pid (pid=5, 已退出)\nservice: running (实际监听 pid=9)\n⚠ pid 文件里的 5 "
       "早已退出 —— 现在在服务的是**别的实例**（可能是面板或开机自启拉起的），不是你上次 `serve --detach` 起的那个。\n"},
      {"a live pid that does not listen", with([](ServeStatus& s) {
         s.running = true;
         s.pid = 5;
         s.pid_alive = true;
         s.listening_pid = 9;
       }),
       "autostart: disabled\npid_file: /d/zelt-agent.pid (pid=5)\nservice: running (实际监听 pid=9)\n⚠ pid 文件记的是 5，真正监听的是 9。\n"},
      {"the same pid", with([](ServeStatus& s) {
         s.running = true;
         s.pid = 5;
         s.pid_alive = true;
         s.listening_pid = 5;
       }),
       "autostart: disabled\npid_file: /d/zelt-agent.pid (pid=5)\nservice: running (实际监听 pid=5)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(serve_status(c.status), c.text);
  }
}

// A child process running `program` under the name `name` (a copy of the file).
class NamedProcess {
 public:
  NamedProcess(const fs::path& folder, const std::string& name) {
    const fs::path copy = folder / name;
    fs::copy_file("/bin/sleep", copy, fs::copy_options::overwrite_existing);
    platform::ChildLaunch launch;
    launch.program = copy.string();
    launch.argv = {name, "30"};
    auto child = platform::ChildProcess::spawn(launch);
    EXPECT_TRUE(child);
    child_.emplace(std::move(*child));
    // The spawn returns once the child has left the parent's memory, a moment before the kernel
    // gives it the new program's name; a loaded machine shows that moment.
    for (int i = 0; i < 500 && platform::process_name(pid()) != name; ++i) std::this_thread::sleep_for(10ms);
  }
  std::uint32_t pid() const { return static_cast<std::uint32_t>(child_->pid()); }
  bool running() { return !child_->has_exited(); }

 private:
  std::optional<platform::ChildProcess> child_;
};

class StopServe : public ::testing::Test {
 protected:
  void TearDown() override { remove_serve_runtime_files(); }
  zelt::testing::ScopedTempDir folder_;
};

TEST_F(StopServe, EndsTheAgentProcessOfThePidFile) {
  NamedProcess agent(folder_.path(), "zelt-agent");
  EXPECT_TRUE(pid_is_agent(agent.pid()));
  ASSERT_TRUE(write_pid_file(agent.pid(), "127.0.0.1:1"));
  const auto stopped = stop_serve("127.0.0.1:1", no_pause);
  ASSERT_TRUE(stopped) << stopped.error().message;
  EXPECT_TRUE(*stopped);
  EXPECT_FALSE(agent.running());
  EXPECT_FALSE(fs::exists(pid_file_path()));
  EXPECT_FALSE(fs::exists(bind_file_path()));
}

TEST_F(StopServe, LeavesAnotherProgramOfAStalePidFileRunning) {
  NamedProcess other(folder_.path(), "other-program");
  EXPECT_FALSE(pid_is_agent(other.pid()));
  ASSERT_TRUE(write_pid_file(other.pid(), "127.0.0.1:1"));
  const auto stopped = stop_serve(" 127.0.0.1:1 ", no_pause);
  ASSERT_TRUE(stopped);
  EXPECT_FALSE(*stopped);
  EXPECT_TRUE(other.running());
  EXPECT_FALSE(fs::exists(pid_file_path()));
}

TEST_F(StopServe, NeverEndsAForeignListenerThatAnswers) {
  http::testing::ScriptedHttpServer foreign;
  for (int i = 0; i < 12; ++i) foreign.push(http::testing::ScriptedResponse::json(200, "{}"));
  const std::string bind = "127.0.0.1:" + std::to_string(foreign.port());
  const auto stopped = stop_serve(bind, no_pause);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().message, "zelt-agent serve 仍在运行（" + bind + "）。可尝试终端执行: zelt-agent stop");
  // Still serving: this process (the listener's owner) was not ended, and it still answers.
  foreign.push(http::testing::ScriptedResponse::json(200, "{}"));
  EXPECT_TRUE(probe_health(bind, false));
  EXPECT_EQ(read_serve_launch().bind, "") << "stop does not write the launch record";
}

TEST_F(StopServe, AnEmptyBindIsRefused) {
  const auto stopped = stop_serve("  ", no_pause);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().message, "bind 地址为空");
}

TEST(LaunchWithTls, TakesTheKeySetOnlyWhenTlsIsWantedAndMissing) {
  const fs::path keys = base::data_dir() / "keys";
  fs::remove_all(keys);
  write_file(base::data_path("zelt-agent.serve.json"), R"({"bind":"127.0.0.1:1","tls_client_ca":"/ca.pem"})");
  EXPECT_EQ(launch_with_tls("127.0.0.1:2", true).tls_cert, std::nullopt) << "no key set: unchanged";
  write_file(keys / "server.pem", "c");
  write_file(keys / "server.key", "k");
  const ServeLaunch with = launch_with_tls(" 127.0.0.1:2 ", true);
  EXPECT_EQ(with.bind, "127.0.0.1:2");
  EXPECT_EQ(with.tls_cert, (keys / "server.pem").string());
  EXPECT_EQ(with.tls_key, (keys / "server.key").string());
  EXPECT_EQ(with.tls_client_ca, "/ca.pem");
  const ServeLaunch without = launch_with_tls("127.0.0.1:2", false);
  EXPECT_FALSE(without.tls_cert || without.tls_key || without.tls_client_ca);
  fs::remove_all(keys);
  fs::remove(base::data_path("zelt-agent.serve.json"));
}

TEST(FindListeningPids, ABindThatDoesNotParseHasNone) {
  EXPECT_TRUE(find_listening_pids("localhost:80").empty());
  EXPECT_FALSE(first_listening_pid("nonsense"));
}

}  // namespace
}  // namespace zelt::core
