#include "ai/agent_org/teams/team_admin_lock.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "ai/agent_org/org_folder.hpp"
#include "ai/agent_org/teams/team_admin.hpp"
#include "base/testing/file_text.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::agent_org {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A child process that takes the lock, says so on a pipe, and lets it go when the parent writes
// to another pipe (or exits).
class TeamLockHolder {
 public:
  explicit TeamLockHolder(const fs::path& root) {
    int held[2], release[2];
    if (::pipe(held) != 0 || ::pipe(release) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(held[0]);
      ::close(release[1]);
      auto lock = acquire_team_admin_lock(root, kTeamAdminLockWait);
      const char ok = lock ? 'y' : 'n';
      (void)!::write(held[1], &ok, 1);
      char byte = 0;
      (void)!::read(release[0], &byte, 1);
      ::_exit(lock ? 0 : 1);
    }
    ::close(held[1]);
    ::close(release[0]);
    release_ = release[1];
    char ok = 0;
    holding_ = ::read(held[0], &ok, 1) == 1 && ok == 'y';
    ::close(held[0]);
  }
  ~TeamLockHolder() { finish(); }
  bool holding() const { return holding_; }
  // Lets the child release the lock and exit; whether it exited cleanly.
  bool finish() {
    if (pid_ <= 0) return exited_ok_;
    ::close(release_);
    int status = 0;
    exited_ok_ = ::waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    pid_ = -1;
    return exited_ok_;
  }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool holding_ = false;
  bool exited_ok_ = false;
};

TEST(TeamAdminLock, AnotherProcessHoldingItMakesTheWaitRunOutWithTheLockText) {
  testing::ScopedTempDir dir;
  TeamLockHolder holder(dir.path());
  ASSERT_TRUE(holder.holding());
  const auto refused = acquire_team_admin_lock(dir.path(), 120ms);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), fmt::format("团队管理锁被占用（{}，等待 120ms）；请稍后重试或删除该文件",
                                         (dir.path() / ".zelt-agent/org/.admin.lock").string()));
  // Team operations wait for it too; once the holder lets go, the waiting one gets it.
  ASSERT_TRUE(holder.finish());
  EXPECT_TRUE(acquire_team_admin_lock(dir.path(), kTeamAdminLockWait));
}

TEST(TeamAdminLock, AWaitingCallerGetsTheLockWhenTheHolderLetsGo) {
  testing::ScopedTempDir dir;
  TeamLockHolder holder(dir.path());
  ASSERT_TRUE(holder.holding());
  // The holder's release comes while this process already waits (or just before it starts).
  std::jthread release([&] { holder.finish(); });
  const auto lock = acquire_team_admin_lock(dir.path(), kTeamAdminLockWait);
  EXPECT_TRUE(lock) << lock.error();
}

TEST(TeamAdminLock, ALeftoverLockFileWithoutAHolderNeverBlocks) {
  testing::ScopedTempDir dir;
  testing::write_file(dir.path() / ".zelt-agent/org/.admin.lock", "");
  EXPECT_TRUE(acquire_team_admin_lock(dir.path(), 0ms));
  // The lock file stays in place and lists as no organisation.
  EXPECT_TRUE(fs::exists(dir.path() / ".zelt-agent/org/.admin.lock"));
  EXPECT_TRUE(list_project_org_dirs(dir.path()).empty());
  // One holder in this process excludes a second handle of the same process.
  auto first = acquire_team_admin_lock(dir.path(), 0ms);
  ASSERT_TRUE(first);
  EXPECT_FALSE(acquire_team_admin_lock(dir.path(), 0ms));
}

TEST(TeamAdminLock, CreatesFromFourProcessesAtOnceAllLand) {
  testing::ScopedTempDir dir;
  std::vector<pid_t> children;
  for (int i = 0; i < 4; ++i) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const auto made =
          create_team(dir.path(), {.id = fmt::format("team{}", i), .members = {{"", "", fmt::format("agent{}", i)}}});
      ::_exit(made ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(list_project_org_dirs(dir.path()), (std::vector<std::string>{"team0", "team1", "team2", "team3"}));
}

}  // namespace
}  // namespace zelt::agent_org
