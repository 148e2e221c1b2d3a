#include "base/platform/child_process.hpp"

#include <gtest/gtest.h>
#include <signal.h>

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

}  // namespace
}  // namespace zelt::platform
