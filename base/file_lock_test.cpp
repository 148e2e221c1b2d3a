#include "base/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <future>

#include <gtest/gtest.h>

#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::base {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zelt::testing::ScopedTempDir;

// A child process that takes the flock on `lock_file` itself (plain system calls, no shared
// state with this process), reports when it holds it and releases it when told to.
class LockHoldingProcess {
 public:
  explicit LockHoldingProcess(const fs::path& lock_file) {
    int to_child[2], to_parent[2];
    if (::pipe(to_child) != 0 || ::pipe(to_parent) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ < 0) std::abort();
    if (pid_ == 0) {
      ::close(to_child[1]);
      ::close(to_parent[0]);
      int fd = ::open(lock_file.c_str(), O_RDWR | O_CREAT, 0644);
      char ok = (fd >= 0 && ::flock(fd, LOCK_EX) == 0) ? 'L' : 'E';
      if (::write(to_parent[1], &ok, 1) != 1) ::_exit(2);
      char c;
      (void)::read(to_child[0], &c, 1);  // until told (or the parent goes away)
      ::_exit(0);
    }
    ::close(to_child[0]);
    ::close(to_parent[1]);
    release_ = to_child[1];
    char c = 0;
    if (::read(to_parent[0], &c, 1) != 1 || c != 'L') std::abort();
    ::close(to_parent[0]);
  }

  void release() {
    if (release_ < 0) return;
    char c = 'x';
    (void)::write(release_, &c, 1);
    ::close(release_);
    release_ = -1;
    int status;
    ::waitpid(pid_, &status, 0);
  }

  ~LockHoldingProcess() { release(); }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
};

class FileLockTest : public ::testing::Test {
 protected:
  ScopedTempDir dir_;
  fs::path guarded_ = dir_ / "tasks" / "tasks.json";
  fs::path lock_file_ = FileLock::sibling_lock_path(guarded_);
};

TEST_F(FileLockTest, SecondHandleInTheSameProcessIsRefusedUntilTheFirstIsReleased) {
  EXPECT_EQ(lock_file_, dir_ / "tasks" / "tasks.json.lock");
  auto first = FileLock::try_lock_sibling(guarded_);
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(first->has_value());
  EXPECT_TRUE(fs::exists(lock_file_));

  auto second = FileLock::try_lock(lock_file_);
  ASSERT_TRUE(second.has_value());
  EXPECT_FALSE(second->has_value());

  FileLock moved = std::move(**first);  // ownership moves with the object
  EXPECT_FALSE(FileLock::try_lock(lock_file_)->has_value());
  moved.unlock();
  EXPECT_FALSE(moved.held());
  auto third = FileLock::try_lock(lock_file_);
  ASSERT_TRUE(third.has_value() && third->has_value());
  EXPECT_TRUE((*third)->held());
}

TEST_F(FileLockTest, SharedHoldersExcludeOnlyAnExclusiveOne) {
  auto first = FileLock::lock_shared(lock_file_);
  ASSERT_TRUE(first.has_value());
  auto second = FileLock::lock_shared(lock_file_);
  ASSERT_TRUE(second.has_value()) << "two shared holders at once";
  EXPECT_FALSE(FileLock::try_lock(lock_file_)->has_value());
  first->unlock();
  EXPECT_FALSE(FileLock::try_lock(lock_file_)->has_value()) << "one shared holder is left";
  second->unlock();
  auto exclusive = FileLock::try_lock(lock_file_);
  ASSERT_TRUE(exclusive.has_value() && exclusive->has_value());
  // A shared lock waits for the exclusive holder (here: another process) to let go.
  exclusive->reset();
  LockHoldingProcess other(lock_file_);
  auto waiting = std::async(std::launch::async, [&] { return FileLock::lock_shared(lock_file_); });
  EXPECT_EQ(waiting.wait_for(0ms), std::future_status::timeout);
  other.release();
  auto granted = waiting.get();
  ASSERT_TRUE(granted.has_value());
  EXPECT_TRUE(granted->held());
}

TEST_F(FileLockTest, LockHeldByAnotherProcessRefusesTryAndTimesOutAWait) {
  fs::create_directories(lock_file_.parent_path());
  LockHoldingProcess other(lock_file_);
  auto attempt = FileLock::try_lock(lock_file_);
  ASSERT_TRUE(attempt.has_value());
  EXPECT_FALSE(attempt->has_value());

  auto waited = FileLock::lock_within(lock_file_, 20ms);
  ASSERT_TRUE(waited.has_value());
  EXPECT_FALSE(waited->has_value());
}

TEST_F(FileLockTest, WaitingLockIsGrantedOnceTheOtherProcessReleases) {
  fs::create_directories(lock_file_.parent_path());
  LockHoldingProcess other(lock_file_);
  auto waiter = std::async(std::launch::async, [&] { return FileLock::lock_within(lock_file_, 60s); });
  EXPECT_EQ(waiter.wait_for(0ms), std::future_status::timeout);
  other.release();
  auto got = waiter.get();
  ASSERT_TRUE(got.has_value());
  EXPECT_TRUE(got->has_value());
}

TEST_F(FileLockTest, ABlockingLockWaitsForTheOtherProcessAndHoldsTheFileAfterwards) {
  fs::create_directories(lock_file_.parent_path());
  LockHoldingProcess other(lock_file_);
  auto waiter = std::async(std::launch::async, [&] { return FileLock::lock(lock_file_); });
  EXPECT_EQ(waiter.wait_for(0ms), std::future_status::timeout);
  other.release();
  auto got = waiter.get();
  ASSERT_TRUE(got.has_value());
  EXPECT_TRUE(got->held());
  auto again = FileLock::try_lock(lock_file_);
  ASSERT_TRUE(again.has_value());
  EXPECT_FALSE(again->has_value());
  got->unlock();
}

TEST_F(FileLockTest, LockFileThatCannotBeCreatedIsAnError) {
  std::ofstream(dir_ / "plain") << "a file, not a folder";
  auto r = FileLock::try_lock(dir_ / "plain" / "x.lock");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "Not a directory");
  auto waited = FileLock::lock(dir_ / "plain" / "x.lock");
  ASSERT_FALSE(waited.has_value());
  EXPECT_EQ(waited.error().message, "Not a directory");
}

}  // namespace
}  // namespace zelt::base
