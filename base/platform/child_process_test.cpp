#include "base/platform/child_process.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace zelt::platform {
namespace {

// A reader that has gone away must give EPIPE, not end the writing process with SIGPIPE (whose
// default action would kill this test binary).
TEST(ChildProcessTest, WriteToClosedPipeGivesErrorInsteadOfSignal) {
  auto pipe = make_pipe();
  ASSERT_TRUE(pipe.has_value());
  EXPECT_GT(pipe->read_end.get(), 2);
  EXPECT_GT(pipe->write_end.get(), 2);
  pipe->read_end.reset();

  auto written = write_without_sigpipe(pipe->write_end.get(), "lost");
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), std::errc::broken_pipe);

  sigset_t pending;
  sigpending(&pending);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

TEST(ChildProcessTest, SpawnWaitAndSignalOwnSession) {
  ChildLaunch launch;
  launch.program = "/bin/sh";
  launch.argv = {"sh", "-c", "exit 7"};
  auto quick = ChildProcess::spawn(launch);
  ASSERT_TRUE(quick.has_value()) << quick.error().message();
  auto done = quick->wait(std::nullopt);
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(**done, (ChildExit{.code = 7, .signal = std::nullopt}));

  launch.argv = {"sh", "-c", "sleep 30"};
  launch.session = ChildSession::New;
  auto slow = ChildProcess::spawn(launch);
  ASSERT_TRUE(slow.has_value());
  EXPECT_TRUE(slow->own_session());
  auto running = slow->wait(std::chrono::milliseconds(20));
  ASSERT_TRUE(running.has_value());
  EXPECT_FALSE(running->has_value());
  EXPECT_FALSE(slow->has_exited());
  ASSERT_TRUE(slow->send_signal(SIGKILL).has_value());
  auto killed = slow->wait(std::nullopt);
  ASSERT_TRUE(killed.has_value());
  EXPECT_EQ((*killed)->signal, SIGKILL);
  EXPECT_TRUE(slow->send_signal(SIGKILL).has_value());  // collected already: nothing to do
}

TEST(ChildProcessTest, MissingProgramIsTheSystemsError) {
  ChildLaunch launch;
  launch.program = "/nonexistent/zelt-program";
  auto child = ChildProcess::spawn(launch);
  ASSERT_FALSE(child.has_value());
  EXPECT_EQ(child.error(), std::errc::no_such_file_or_directory);
}

// Whether process `pid` still runs: a zombie waiting for its new parent counts as ended.
bool still_runs(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// A child launched to end at exit is killed with its whole group when its caller exits while it
// still owns the child (as a thread busy with it at exit does); a child launched without it, or
// one detached deliberately, runs on.
TEST(ChildProcessExitTest, OwnedChildrenLaunchedToEndAtExitEndWithTheCaller) {
  // Forked, so the child runs this case's statement with its state; it starts no thread.
  GTEST_FLAG_SET(death_test_style, "fast");
  struct Case {
    const char* name;
    bool end_at_exit;
    bool detach;
    bool ends;
  };
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("zelt-exit-list-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  for (const Case c : {Case{"listed", true, false, true}, Case{"not listed", false, false, false},
                       Case{"listed, then detached", true, true, false}}) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path pid_file = folder / (std::string(c.name) + ".pid");
    const auto launch_and_exit = [&] {
      ChildLaunch launch;
      launch.program = "/bin/sh";
      launch.argv = {"sh", "-c", "echo $$ > '" + pid_file.string() + ".part' && mv '" + pid_file.string() +
                                     ".part' '" + pid_file.string() + "' && exec sleep 30"};
      launch.session = ChildSession::New;
      launch.end_at_exit = c.end_at_exit;
      // Nothing of the death test's (its output and status pipes, read until they close) reaches
      // the child that may run on.
      for (int fd = 3; fd < 1024; ++fd) (void)::fcntl(fd, F_SETFD, FD_CLOEXEC);
      UniqueFd nothing(::open("/dev/null", O_RDWR | O_CLOEXEC));
      launch.stdin_fd = launch.stdout_fd = launch.stderr_fd = nothing.get();
      auto child = ChildProcess::spawn(launch);
      if (!child) std::_Exit(3);
      for (int i = 0; i < 500 && !std::filesystem::exists(pid_file); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (c.detach)
        std::move(*child).detach();
      else
        new ChildProcess(std::move(*child));  // still owned when the process exits
      std::exit(0);
    };
    EXPECT_EXIT(launch_and_exit(), ::testing::ExitedWithCode(0), "");
    std::ifstream in(pid_file);
    pid_t pid = 0;
    ASSERT_TRUE(in >> pid) << pid_file;
    bool runs = true;
    for (int i = 0; i < 100 && (runs = still_runs(pid)); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(!runs, c.ends);
    if (runs) ::kill(-pid, SIGKILL);
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace zelt::platform
