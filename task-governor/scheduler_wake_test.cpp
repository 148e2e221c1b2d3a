#include "task-governor/scheduler_wake.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/testing/file_text.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::governor {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A wake signal on a wake file of its own whose clock moves only when the wait pauses: each pause
// advances it by the time the wait asked for, and may run a step of the test first.
class SchedulerWakeTest : public ::testing::Test {
 protected:
  zelt::testing::ScopedTempDir dir_;
  fs::path wake_file_ = dir_ / "ai" / "tasks" / "scheduler.wake";
  std::chrono::steady_clock::time_point now_{};
  int pauses_ = 0;
  std::function<void(int pause)> at_pause_;
  SchedulerWake wake_{[this] { return wake_file_; }, [this] { return now_; },
                      [this](std::unique_lock<std::mutex>&, std::condition_variable&,
                             std::chrono::steady_clock::duration at_most) {
                        ++pauses_;
                        if (at_pause_) at_pause_(pauses_);
                        now_ += at_most;
                      }};

  std::chrono::seconds waited(std::chrono::seconds limit) {
    const auto start = now_;
    wake_.wait(limit);
    return std::chrono::duration_cast<std::chrono::seconds>(now_ - start);
  }
};

TEST_F(SchedulerWakeTest, AWakeBeforeTheWaitEndsItAtOnceAndTwoWakesAreOne) {
  wake_.wake();
  wake_.wake();
  EXPECT_EQ(zelt::testing::read_file(wake_file_), "1");
  EXPECT_EQ(waited(15s), 0s);
  EXPECT_FALSE(fs::exists(wake_file_));  // consumed with the flag
  // Nothing left: the next wait runs its whole time, checking the file once a second.
  EXPECT_EQ(waited(15s), 15s);
  EXPECT_EQ(pauses_, 15);
}

TEST_F(SchedulerWakeTest, AnotherProcessesWakeFileEndsAWaitWithinASecond) {
  at_pause_ = [this](int pause) {
    if (pause != 3) return;
    // Another agent process on the same data directory wakes its scheduler and exits.
    const pid_t child = ::fork();
    if (child == 0) {
      SchedulerWake other([this] { return wake_file_; });
      other.wake();
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
  };
  EXPECT_EQ(waited(15s), 3s);
  EXPECT_FALSE(fs::exists(wake_file_));
}

TEST_F(SchedulerWakeTest, AFileLeftBehindWakesOnceAndIsGone) {
  zelt::testing::write_file(wake_file_, "1");
  EXPECT_EQ(waited(15s), 0s);
  EXPECT_FALSE(fs::exists(wake_file_));
  EXPECT_FALSE(wake_.take_wake_file());
}

TEST_F(SchedulerWakeTest, WithoutAUsableDataFolderTheProcessStillWakes) {
  zelt::testing::write_file(dir_ / "plain", "a file where the data folder should be");
  wake_file_ = dir_ / "plain" / "ai" / "tasks" / "scheduler.wake";
  wake_.wake();
  EXPECT_EQ(waited(15s), 0s);
  EXPECT_EQ(pauses_, 0);
}

TEST(SchedulerWakeProcess, TheActiveFlagAndTheWakeFileOfTheDataDirectory) {
  EXPECT_FALSE(scheduler_active());
  set_scheduler_active(true);
  EXPECT_TRUE(scheduler_active());
  set_scheduler_active(false);
  wake_scheduler();
  EXPECT_TRUE(fs::exists(scheduler_wake_path()));
  wait_for_scheduler_wake(15);  // the flag is set: at once
  EXPECT_FALSE(fs::exists(scheduler_wake_path()));
  EXPECT_FALSE(take_wake_file());
}

}  // namespace
}  // namespace zelt::governor
