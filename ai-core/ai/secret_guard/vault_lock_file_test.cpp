#include "ai/secret_guard/vault_lock_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "ai/secret_guard/test_support.hpp"

namespace zelt::secret_guard {
namespace {

using namespace std::chrono_literals;
using testing::file_mode;
using testing::read_file;
using testing::write_file;

// Moves the file's modification time `age` into the past.
void age_file(const std::filesystem::path& path, std::chrono::seconds age) {
  const auto then = std::filesystem::file_time_type::clock::now() - age;
  std::filesystem::last_write_time(path, then);
}

std::string other_token() { return "999999\n1700000000000000000"; }

class VaultLockFileTest : public ::testing::Test {
 protected:
  VaultLockTimings quick() const {
    VaultLockTimings t;
    t.wait_limit = 150ms;
    t.poll = 5ms;
    t.heartbeat = 20ms;
    return t;
  }
  std::filesystem::path lock_path() const { return vault_lock_path(vault_); }

  zelt::testing::ScopedTempDir dir_;
  std::filesystem::path vault_ = dir_ / "secret_vault.json";
};

TEST_F(VaultLockFileTest, HoldsTheFileWithItsTokenAndRemovesItOnRelease) {
  {
    auto lock = VaultFileLock::acquire(vault_, quick());
    ASSERT_TRUE(lock) << lock.error().message;
    EXPECT_EQ(lock_path().filename(), "secret_vault.json.lock");
    EXPECT_EQ(read_file(lock_path()), lock->token() + "\n");
    EXPECT_TRUE(lock->token().starts_with(std::to_string(::getpid()) + "\n"));
    EXPECT_EQ(file_mode(lock_path()), 0600u);
  }
  EXPECT_FALSE(std::filesystem::exists(lock_path()));
}

TEST_F(VaultLockFileTest, AFreshForeignLockMakesTheWriterGiveUpAfterItsWait) {
  write_file(lock_path(), other_token() + "\n");
  const auto started = std::chrono::steady_clock::now();
  auto lock = VaultFileLock::acquire(vault_, quick());
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error().message, "等待锁超时（150ms）：" + lock_path().string());
  EXPECT_GE(std::chrono::steady_clock::now() - started, 150ms);
  EXPECT_EQ(read_file(lock_path()), other_token() + "\n") << "a held lock is never touched";
  // With the default timings the message names the documented 2000 ms.
  VaultLockTimings defaults;
  defaults.wait_limit = 0ms;
  EXPECT_EQ(VaultFileLock::acquire(vault_, defaults).error().message, "等待锁超时（0ms）：" + lock_path().string());
}

TEST_F(VaultLockFileTest, AStaleLockIsTakenOver) {
  write_file(lock_path(), other_token() + "\n");
  age_file(lock_path(), 11s);
  auto lock = VaultFileLock::acquire(vault_, quick());
  ASSERT_TRUE(lock) << lock.error().message;
  EXPECT_EQ(read_file(lock_path()), lock->token() + "\n");
}

TEST_F(VaultLockFileTest, ALockDatedInTheFutureIsNotStale) {
  write_file(lock_path(), other_token() + "\n");
  std::filesystem::last_write_time(lock_path(), std::filesystem::file_time_type::clock::now() + 1h);
  EXPECT_FALSE(VaultFileLock::acquire(vault_, quick()));
}

TEST_F(VaultLockFileTest, ReleaseDeletesOnlyItsOwnLock) {
  const struct {
    const char* name;
    std::function<std::string(const std::string& token)> content;  // none: the file is gone
    bool deleted;
  } cases[] = {
      {"own token after blank lines", [](const std::string& t) { return "\n \n  " + t + "\n"; }, true},
      {"own token and further lines", [](const std::string& t) { return t + "\nmore\n"; }, true},
      {"taken over by another process", [](const std::string&) { return other_token() + "\n"; }, false},
      {"already gone", nullptr, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      auto lock = VaultFileLock::acquire(vault_, quick());
      ASSERT_TRUE(lock);
      if (c.content) {
        write_file(lock_path(), c.content(lock->token()));
      } else {
        std::filesystem::remove(lock_path());
      }
    }
    EXPECT_EQ(std::filesystem::exists(lock_path()), !c.deleted);
    std::filesystem::remove(lock_path());
  }
}

TEST_F(VaultLockFileTest, HeartbeatKeepsAHeldLockFreshUntilTakenOver) {
  auto lock = VaultFileLock::acquire(vault_, quick());
  ASSERT_TRUE(lock);
  age_file(lock_path(), 60s);
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  const auto aged = std::filesystem::last_write_time(lock_path());
  while (std::filesystem::last_write_time(lock_path()) == aged && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(2ms);
  EXPECT_GT(std::filesystem::last_write_time(lock_path()), aged) << "the heartbeat rewrote the file";
  EXPECT_EQ(read_file(lock_path()), lock->token() + "\n");

  // Another process takes the lock over: the heartbeat stops and leaves that file alone.
  write_file(lock_path(), other_token() + "\n");
  age_file(lock_path(), 60s);
  const auto theirs = std::filesystem::last_write_time(lock_path());
  std::this_thread::sleep_for(100ms);  // several heartbeat periods
  EXPECT_EQ(std::filesystem::last_write_time(lock_path()), theirs);
  EXPECT_EQ(read_file(lock_path()), other_token() + "\n");
}

TEST_F(VaultLockFileTest, AnUncreatableLockFileIsAnError) {
  const auto vault = dir_ / "missing-folder" / "secret_vault.json";
  auto lock = VaultFileLock::acquire(vault, quick());
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error().message, "创建锁失败 " + vault_lock_path(vault).string() + ": No such file or directory");
}

TEST(VaultLockToken, IsPidLineBreakNanoseconds) {
  EXPECT_EQ(vault_lock_token(42, std::chrono::system_clock::time_point(std::chrono::seconds(3))), "42\n3000000000");
  EXPECT_EQ(vault_lock_token(7, std::chrono::system_clock::time_point(-std::chrono::seconds(3))), "7\n0");
}

}  // namespace
}  // namespace zelt::secret_guard
