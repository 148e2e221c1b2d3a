#include "base/process.hpp"

#include "base/paths.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::base {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// /bin/sh running `script`, with `args` as its positional parameters.
ProcessCommand shell(std::string script, std::vector<std::string> args = {}) {
  ProcessCommand command;
  command.program = "/bin/sh";
  command.arguments = {"-c", std::move(script), "sh"};
  command.arguments.insert(command.arguments.end(), args.begin(), args.end());
  return command;
}

CapturedOutput run(const ProcessCommand& command, const CaptureOptions& options = {}) {
  auto r = run_captured(command, options);
  EXPECT_TRUE(r.has_value()) << r.error().message;
  return r.value_or(CapturedOutput{});
}

// A process that is gone, or a zombie nobody has collected yet, no longer runs.
bool is_running(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

TEST(ProcessTest, ArgumentsArriveVerbatim) {
  const std::vector<std::string> args = {
      "two words", "semi;colon", "'single'", "\"double\"", "back\\slash\\", "$(touch /tmp/zelt-x)",
      "`id`", "*", "", "-n", "new\nline", "tab\there", "\xE4\xBD\xA0\xE5\xA5\xBD", "a && b | c > d",
  };
  // Each positional parameter printed NUL-terminated, exactly as received.
  auto out = run(shell("printf '%s\\0' \"$@\"", args)).out;
  std::vector<std::string> received;
  for (std::size_t start = 0, end; (end = out.find('\0', start)) != std::string::npos; start = end + 1)
    received.push_back(out.substr(start, end - start));
  EXPECT_EQ(received, args);
}

TEST(ProcessTest, EnvironmentChanges) {
  testing::ScopedEnv inherited("ZELT_INHERITED", "kept");
  testing::ScopedEnv removed("ZELT_REMOVED", "present");
  ProcessCommand command = shell("printf '%s|%s|%s' \"$ZELT_INHERITED\" \"${ZELT_REMOVED-unset}\" \"$ZELT_SET\"");
  command.env("ZELT_SET", "first").env("ZELT_SET", "a = b").env_remove("ZELT_REMOVED");
  EXPECT_EQ(run(command).out, "kept|unset|a = b");

  ProcessCommand cleared;
  cleared.program = "/usr/bin/env";
  cleared.clear_environment = true;
  cleared.env("ONLY", "1");
  EXPECT_EQ(run(cleared).out, "ONLY=1\n");
}

TEST(ProcessTest, ChildrenGetTheDataDirectoryOverrideUnlessTheirEnvironmentIsCleared) {
  testing::ScopedEnv variable("ZELT_DATA_DIR", "/srv/parent");
  set_data_dir_override(fs::path("/srv/side"));
  EXPECT_EQ(run(shell("printf '%s' \"$ZELT_DATA_DIR\"")).out, "/srv/side");
  ProcessCommand own = shell("printf '%s' \"$ZELT_DATA_DIR\"");
  own.env("ZELT_DATA_DIR", "/srv/own");
  EXPECT_EQ(run(own).out, "/srv/own");
  ProcessCommand cleared;
  cleared.program = "/usr/bin/env";
  cleared.clear_environment = true;
  EXPECT_EQ(run(cleared).out, "");
  set_data_dir_override(std::nullopt);
  EXPECT_EQ(run(shell("printf '%s' \"$ZELT_DATA_DIR\"")).out, "/srv/parent");
}

TEST(ProcessTest, WorkingFolder) {
  testing::ScopedTempDir dir;
  ProcessCommand command = shell("pwd -P");
  command.current_dir(dir.path());
  EXPECT_EQ(run(command).out, fs::canonical(dir.path()).string() + "\n");

  command.current_dir(dir / "missing");
  auto started = Process::start(command);
  ASSERT_FALSE(started.has_value());
  EXPECT_NE(started.error().message.find("does not exist"), std::string::npos) << started.error().message;
}

TEST(ProcessTest, InputAndBothOutputsTogether) {
  // More than any pipe buffer in each direction at once: stalls unless all three are served.
  std::string input(3 << 20, 'x');
  input[7] = '\0';
  auto r = run(shell("cat; head -c 2000000 /dev/zero | tr '\\0' e >&2"), CaptureOptions{.input = input, .timeout = 60s, .output_limit = std::nullopt});
  EXPECT_EQ(r.out, input);
  EXPECT_EQ(r.err, std::string(2000000, 'e'));
  EXPECT_TRUE(r.status.success());
}

TEST(ProcessTest, InputThatIsNotReadIsDropped) {
  auto r = run(shell("exit 0"), CaptureOptions{.input = std::string(1 << 20, 'x'), .timeout = std::nullopt, .output_limit = std::nullopt});
  EXPECT_TRUE(r.status.success());
}

TEST(ProcessTest, StandardErrorSeparateOrMerged) {
  ProcessCommand command = shell("echo out; echo err >&2; echo out2");
  auto separate = run(command);
  EXPECT_EQ(separate.out, "out\nout2\n");
  EXPECT_EQ(separate.err, "err\n");

  command.stderr_mode = Stdio::merge_with_stdout();
  auto merged = run(command);
  EXPECT_EQ(merged.out, "out\nerr\nout2\n");
  EXPECT_EQ(merged.err, "");
}

TEST(ProcessTest, StreamsToAndFromFiles) {
  testing::ScopedTempDir dir;
  std::ofstream(dir / "in.txt") << "from file\n";
  std::ofstream(dir / "log.txt") << "old\n";
  ProcessCommand command = shell("cat; echo err >&2");
  command.stdin_mode = Stdio::from_file(dir / "in.txt");
  command.stdout_mode = Stdio::append_to(dir / "log.txt");
  command.stderr_mode = Stdio::merge_with_stdout();
  auto process = Process::start(command);
  ASSERT_TRUE(process.has_value()) << process.error().message;
  ASSERT_TRUE(process->wait().has_value());
  std::ifstream log(dir / "log.txt");
  std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "old\nfrom file\nerr\n");
}

TEST(ProcessTest, ExitCodesAndSignals) {
  EXPECT_EQ(run(shell("exit 3")).status, (ExitStatus{.code = 3, .signal = std::nullopt}));
  EXPECT_EQ(run(shell("kill -9 $$")).status, (ExitStatus{.code = std::nullopt, .signal = 9}));
  EXPECT_EQ(exit_status_text(ExitStatus{.code = 3, .signal = std::nullopt}), "exit code 3");
  EXPECT_EQ(exit_status_text(ExitStatus{.code = std::nullopt, .signal = 9}), "signal 9");
}

TEST(ProcessTest, TimeoutKillsTheWholeGroupOfAHiddenCommand) {
  // The shell starts a grandchild in the background and reports its id, then waits.
  ProcessCommand command = cmd_command("sleep 30 & echo $!; wait");
  const auto started = std::chrono::steady_clock::now();
  auto r = run(command, CaptureOptions{.input = std::nullopt, .timeout = 300ms, .output_limit = std::nullopt});
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(r.status.signal, SIGKILL);
  const int grandchild = std::stoi(r.out);
  // The kill is sent to the group at once, but a busy machine may take a moment to run it.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (is_running(grandchild) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(is_running(grandchild));
}

TEST(ProcessTest, OutputLimitKeepsTheStart) {
  auto r = run(shell("head -c 100000 /dev/zero | tr '\\0' a"), CaptureOptions{.input = std::nullopt, .timeout = std::nullopt, .output_limit = 1000});
  EXPECT_EQ(r.out, std::string(1000, 'a'));
  EXPECT_TRUE(r.truncated);
  EXPECT_TRUE(r.status.success());
}

TEST(ProcessTest, StartFailures) {
  const struct {
    const char* what;
    ProcessCommand command;
    const char* message;
  } cases[] = {
      {"not found", hidden_command("zelt-no-such-program"), "zelt-no-such-program: program not found"},
      {"no program", ProcessCommand{}, "cannot start a process without a program"},
      {"missing path", hidden_command("/nonexistent/tool"), "/nonexistent/tool: No such file or directory"},
      {"NUL in argument", shell(std::string("echo a\0b", 8)), "/bin/sh: NUL character in an argument"},
      {"bad variable name", shell("true").env("A=B", "x"), "/bin/sh: invalid environment variable name \"A=B\""},
      {"merged stdout", [] { auto c = shell("true"); c.stdout_mode = Stdio::merge_with_stdout(); return c; }(),
       "/bin/sh: only standard error can be merged with standard output"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto started = Process::start(c.command);
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error().message, c.message);
  }
}

TEST(ProcessTest, ScriptWithoutInterpreterLineRunsThroughTheShell) {
  testing::ScopedTempDir dir;
  const fs::path script = dir / "plain script";
  std::ofstream(script) << "echo \"from sh: $1\"\n";
  ::chmod(script.c_str(), 0755);
  ProcessCommand command = hidden_command(script.string());
  command.arg("an arg");
  EXPECT_EQ(run(command).out, "from sh: an arg\n");
}

// Field 6 of /proc/<pid>/stat is the session; the shell prints its own pid and session.
constexpr const char* kPidAndSession = "read -r s < /proc/$$/stat; set -- ${s##*) }; echo $$ $4";

TEST(ProcessTest, HiddenCommandRunsWithoutControllingTerminal) {
  auto hidden = run(cmd_command(kPidAndSession)).out;
  int pid = 0, session = 0;
  ASSERT_EQ(std::sscanf(hidden.c_str(), "%d %d", &pid, &session), 2) << hidden;
  EXPECT_EQ(pid, session);  // leader of a session of its own

  auto plain = run(shell(kPidAndSession)).out;
  ASSERT_EQ(std::sscanf(plain.c_str(), "%d %d", &pid, &session), 2) << plain;
  EXPECT_EQ(session, ::getsid(0));
}

TEST(ProcessTest, ChildStartsWithDefaultSignalHandling) {
  // An ignored SIGPIPE and a blocked SIGUSR1 of ours must not reach the child.
  struct sigaction ignore {}, previous {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &previous);
  sigset_t usr1, old_mask;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  ::pthread_sigmask(SIG_BLOCK, &usr1, &old_mask);

  auto out = run(shell("grep -E '^Sig(Blk|Ign)' /proc/self/status | cut -f2")).out;

  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ::sigaction(SIGPIPE, &previous, nullptr);
  unsigned long long blocked = 0, ignored = 0;
  ASSERT_EQ(std::sscanf(out.c_str(), "%llx %llx", &blocked, &ignored), 2) << out;
  EXPECT_EQ(blocked & (1ull << (SIGUSR1 - 1)), 0u);
  EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u);
}

TEST(ProcessTest, WaitForKillAndDestructor) {
  ProcessCommand sleeper;
  sleeper.program = "sleep";
  sleeper.arg("30");
  auto process = Process::start(sleeper);
  ASSERT_TRUE(process.has_value()) << process.error().message;
  auto waited = process->wait_for(20ms);
  ASSERT_TRUE(waited.has_value());
  EXPECT_EQ(*waited, std::nullopt);
  EXPECT_EQ(process->try_wait(), std::nullopt);
  ASSERT_TRUE(process->kill().has_value());
  auto status = process->wait();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->signal, SIGKILL);
  EXPECT_TRUE(process->kill().has_value());  // ended already: not an error

  int pid = 0;
  {
    auto forgotten = Process::start(cmd_command("sleep 30"));
    ASSERT_TRUE(forgotten.has_value());
    pid = forgotten->pid();
  }
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pid)));  // killed and collected
}

TEST(ProcessTest, PipesCanBeTakenForLongRunningConversations) {
  ProcessCommand command = shell("while read -r line; do echo \"got $line\"; done");
  command.stdin_mode = Stdio::pipe();
  command.stdout_mode = Stdio::pipe();
  auto process = Process::start(command);
  ASSERT_TRUE(process.has_value());
  platform::UniqueFd in = process->take_stdin();
  platform::UniqueFd out = process->take_stdout();
  ASSERT_TRUE(in && out);
  EXPECT_FALSE(process->take_stdin());
  ASSERT_EQ(::write(in.get(), "hello\n", 6), 6);
  in.reset();
  std::string reply;
  char buffer[64];
  for (ssize_t n; (n = ::read(out.get(), buffer, sizeof buffer)) > 0;) reply.append(buffer, n);
  EXPECT_EQ(reply, "got hello\n");
  auto status = process->wait();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(status->success());
}

TEST(ProcessTest, DetachedProcessOutlivesItsStarterAndIsCollected) {
  testing::ScopedTempDir dir;
  const fs::path fifo = dir / "report";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  platform::UniqueFd reader(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  ASSERT_TRUE(reader);

  ProcessCommand command = shell(kPidAndSession);
  command.stdout_mode = Stdio::append_to(fifo);
  auto pid = start_detached(command);
  ASSERT_TRUE(pid.has_value()) << pid.error().message;

  std::string report;
  pollfd p{.fd = reader.get(), .events = POLLIN, .revents = 0};
  while (::poll(&p, 1, 10'000) > 0) {
    char buffer[64];
    ssize_t n = ::read(reader.get(), buffer, sizeof buffer);
    if (n <= 0) break;
    report.append(buffer, n);
  }
  int reported_pid = 0, session = 0;
  ASSERT_EQ(std::sscanf(report.c_str(), "%d %d", &reported_pid, &session), 2) << report;
  EXPECT_EQ(reported_pid, *pid);
  EXPECT_EQ(session, *pid);

  // Collected in the background: no zombie is left once it has ended.
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  while (fs::exists("/proc/" + std::to_string(*pid)) && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(5ms);
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(*pid)));

  command.stdout_mode = Stdio::pipe();
  EXPECT_FALSE(start_detached(command).has_value());
}

}  // namespace
}  // namespace zelt::base
