// The task lock files against a real second process: util-linux's flock(1) holds a lock file
// while these tests try it, wait for it and watch it stay an empty file.
#include "ai/tasks/task_lock_files.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "ai/tasks/task_store_testing.hpp"
#include "base/paths.hpp"

extern char** environ;

namespace zelt::tasks {
namespace {

namespace fs = std::filesystem;

// flock(1) holding `lock_file` in a process of its own until `release` closes its standard input.
class LockFilesHolder {
 public:
  explicit LockFilesHolder(const fs::path& lock_file) {
    fs::create_directories(lock_file.parent_path());
    int to_child[2], from_child[2];
    EXPECT_EQ(::pipe2(to_child, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(from_child, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
    const std::string path = lock_file.string();
    // The shell reports once flock holds the lock, then waits for the end of its input.
    const char* argv[] = {"flock", "--exclusive", path.c_str(), "sh", "-c", "echo held; read _ignored || true", nullptr};
    EXPECT_EQ(::posix_spawnp(&pid_, "flock", &actions, nullptr, const_cast<char**>(argv), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(to_child[0]);
    ::close(from_child[1]);
    stdin_ = to_child[1];
    std::string said;
    char c;
    while (::read(from_child[0], &c, 1) == 1 && c != '\n') said.push_back(c);
    ::close(from_child[0]);
    EXPECT_EQ(said, "held");
  }
  ~LockFilesHolder() { release(); }
  LockFilesHolder(const LockFilesHolder&) = delete;
  LockFilesHolder& operator=(const LockFilesHolder&) = delete;

  // Ends the holder and waits for its exit; the lock is free afterwards.
  void release() {
    if (stdin_ < 0 || pid_ <= 0) return;
    ::close(stdin_);
    stdin_ = -1;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
};

using TaskLockFilesTest = testing::TaskStoreTest;

std::uintmax_t lock_files_size(const fs::path& file) {
  std::error_code ec;
  return fs::file_size(file, ec);
}

TEST_F(TaskLockFilesTest, EveryOneTryLockIsHeldElsewhereWhileAnotherProcessHoldsItsFile) {
  using TryLock = Result<std::optional<LockFileGuard>> (*)();
  const struct {
    std::string_view file;
    TryLock try_lock;
  } cases[] = {
      {kTasksStoreLockFile, try_lock_tasks_store},     {kTasksSchedulerLockFile, try_lock_scheduler},
      {kTasksWatchLockFile, try_lock_watch},           {kTasksHealthLockFile, try_lock_health},
      {kTasksRecoveryLockFile, try_lock_recovery},     {kTelegramPollerLockFile, try_lock_telegram_poller},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path file = base::data_dir() / "ai" / c.file;
    ASSERT_EQ(ai_lock_file_path(c.file), file);
    {
      LockFilesHolder holder(file);
      const auto refused = c.try_lock();
      ASSERT_TRUE(refused) << refused.error().message;
      EXPECT_FALSE(refused->has_value());
    }
    // Once the holder's process has ended the lock is this process's.
    auto taken = c.try_lock();
    ASSERT_TRUE(taken && taken->has_value());
    EXPECT_EQ((*taken)->path(), file);
    EXPECT_EQ(lock_files_size(file), 0u);
  }
}

TEST_F(TaskLockFilesTest, TheStoreLockWaitsUntilTheHoldingProcessEnds) {
  const fs::path file = tasks_store_lock_path();
  LockFilesHolder holder(file);
  std::atomic<bool> released = false;
  bool released_when_granted = false;
  std::optional<LockFileGuard> granted;
  std::thread waiter([&] {
    auto lock = lock_tasks_store();
    released_when_granted = released.load();
    if (lock) granted = std::move(*lock);
  });
  released = true;
  holder.release();
  waiter.join();
  ASSERT_TRUE(granted);
  EXPECT_TRUE(released_when_granted);
  EXPECT_TRUE(granted->held());
  // The guard excludes another handle of this same process, waiting or not.
  auto second = try_lock_tasks_store();
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->has_value());
  granted.reset();
  EXPECT_TRUE(try_lock_tasks_store().value().has_value());
  EXPECT_EQ(lock_files_size(file), 0u);
}

TEST_F(TaskLockFilesTest, TwoHandlesOfOneProcessExcludeEachOther) {
  auto first = try_lock_watch();
  ASSERT_TRUE(first && first->has_value());
  auto second = try_lock_file(ai_lock_file_path(kTasksWatchLockFile));
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->has_value());
  // A second process is refused too while this one holds the file.
  const std::string other =
      "flock --nonblock --conflict-exit-code 7 '" + ai_lock_file_path(kTasksWatchLockFile).string() + "' true";
  const int status = std::system(other.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << status;
  first->reset();
  EXPECT_TRUE(try_lock_watch().value().has_value());
}

TEST_F(TaskLockFilesTest, AMissingAiFolderIsCreatedWithAnEmptyLockFile) {
  ASSERT_FALSE(fs::exists(base::data_dir() / "ai"));
  {
    auto taken = try_lock_health();
    ASSERT_TRUE(taken && taken->has_value());
  }
  EXPECT_TRUE(fs::is_directory(base::data_dir() / "ai"));
  const fs::path file = ai_lock_file_path(kTasksHealthLockFile);
  EXPECT_TRUE(fs::is_regular_file(file));
  EXPECT_EQ(lock_files_size(file), 0u);

  // A lock file that somehow holds bytes keeps them: the lock never truncates or writes it.
  std::ofstream(tasks_store_lock_path()) << "left by hand";
  { ASSERT_TRUE(lock_tasks_store()); }
  EXPECT_EQ(read_file(tasks_store_lock_path()), "left by hand");
}

TEST_F(TaskLockFilesTest, AFileWhereTheFolderShouldBeIsTheOpenError) {
  write_file(base::data_dir() / "ai", "not a folder");
  const auto tried = try_lock_recovery();
  ASSERT_FALSE(tried);
  EXPECT_EQ(tried.error().message, "Not a directory");
  const auto waited = lock_tasks_store();
  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.error().message, "Not a directory");
  std::filesystem::remove(base::data_dir() / "ai");
}

}  // namespace
}  // namespace zelt::tasks
