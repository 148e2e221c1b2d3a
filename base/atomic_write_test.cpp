#include "base/atomic_write.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/atomic_write_internal.hpp"
#include "base/testing/scoped_temp_dir.hpp"
#include "base/testing/file_text.hpp"

namespace zelt::base {
namespace {
using zelt::testing::read_file;
namespace fs = std::filesystem;
using zelt::testing::ScopedTempDir;

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

mode_t mode_of(const fs::path& p) {
  struct stat st;
  EXPECT_EQ(::stat(p.c_str(), &st), 0);
  return st.st_mode & 07777;
}

class AtomicWriteTest : public ::testing::Test {
 protected:
  ScopedTempDir dir_;
};

// The id of a process that has ended: a child that exits at once and has been reaped.
pid_t ended_process_id() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

TEST_F(AtomicWriteTest, CreatesAndReplacesLeavingOnlyTheTarget) {
  fs::path target = dir_ / "nested" / "deeper" / "config.json";
  ASSERT_TRUE(atomic_write_str(target, "first").has_value());
  EXPECT_EQ(read_file(target), "first");

  const std::uint8_t bytes[] = {0x00, 0xff, 0x0a, 0x41};
  ASSERT_TRUE(atomic_write_bytes(target, bytes).has_value());
  EXPECT_EQ(read_file(target), std::string("\x00\xff\x0a\x41", 4));
  ASSERT_TRUE(atomic_write(target, "").has_value());
  EXPECT_EQ(read_file(target), "");
  EXPECT_EQ(names_in(target.parent_path()), std::set<std::string>{"config.json"});
}

TEST_F(AtomicWriteTest, TemporaryNamesCarryNamePidAndAFreshCounter) {
  const std::string pid = std::to_string(::getpid());
  const struct {
    fs::path target;
    const char* suffix;
    std::string shape;
  } cases[] = {
      {dir_ / "config.json", ".tmp", R"(\.config\.json\.)" + pid + R"(\.(\d+)\.tmp)"},
      {dir_ / "config.json", ".old", R"(\.config\.json\.)" + pid + R"(\.(\d+)\.old)"},
      {dir_ / "bad\xff\xfename", ".tmp", R"(\.file\.)" + pid + R"(\.(\d+)\.tmp)"},
      {fs::path("dir/"), ".tmp", R"(\.file\.)" + pid + R"(\.(\d+)\.tmp)"},
  };
  long previous = -1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target.string());
    fs::path temp = atomic_write_temp_path(c.target, c.suffix);
    EXPECT_EQ(temp.parent_path(), c.target.parent_path());
    std::smatch m;
    std::string name = temp.filename().string();
    ASSERT_TRUE(std::regex_match(name, m, std::regex(c.shape))) << name;
    long counter = std::stol(m[1]);
    EXPECT_GT(counter, previous);
    previous = counter;
  }
}

TEST_F(AtomicWriteTest, FailedWriteKeepsAFolderTargetAndLeavesNoTemporary) {
  fs::path target = dir_ / "state";
  fs::create_directories(target / "inside");
  auto r = atomic_write(target, "bytes");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "Is a directory");
  EXPECT_TRUE(fs::is_directory(target / "inside"));
  EXPECT_EQ(names_in(dir_.path()), std::set<std::string>{"state"});
}

TEST_F(AtomicWriteTest, FolderThatCannotBeCreatedIsTheError) {
  std::ofstream(dir_ / "blocker") << "file";
  auto r = atomic_write(dir_ / "blocker" / "x.json", "bytes");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "Not a directory");
}

// Makes the first rename onto `held` fail the way a file held open elsewhere refuses to be
// replaced, while it can still be moved away; every other rename is real.
struct HeldTarget {
  fs::path held;
  int refusals_left = 1;
  std::vector<std::pair<fs::path, fs::path>> calls;

  detail::RenameFn fn() {
    return [this](const fs::path& from, const fs::path& to) {
      calls.emplace_back(from, to);
      if (to == held && refusals_left > 0) {
        --refusals_left;
        return EBUSY;
      }
      return detail::posix_rename(from, to);
    };
  }
};

TEST_F(AtomicWriteTest, HeldTargetIsReplacedThroughABackupThatIsThenDeleted) {
  fs::path target = dir_ / "tasks.json";
  std::ofstream(target) << "old";
  HeldTarget held{target, 1, {}};
  ASSERT_TRUE(detail::atomic_write_with(target, "new", held.fn()).has_value());
  EXPECT_EQ(read_file(target), "new");
  EXPECT_EQ(names_in(dir_.path()), std::set<std::string>{"tasks.json"});
  ASSERT_EQ(held.calls.size(), 3u);
  EXPECT_EQ(held.calls[1].first, target);
  EXPECT_THAT(held.calls[1].second.filename().string(), ::testing::EndsWith(".old"));
}

TEST_F(AtomicWriteTest, SecondRefusalRestoresTheOldContent) {
  fs::path target = dir_ / "tasks.json";
  std::ofstream(target) << "old";
  HeldTarget held{target, 2, {}};
  auto r = detail::atomic_write_with(target, "new", held.fn());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "Device or resource busy");
  EXPECT_EQ(read_file(target), "old");
  EXPECT_EQ(names_in(dir_.path()), std::set<std::string>{"tasks.json"});
}

TEST_F(AtomicWriteTest, RefusedRenameWithoutATargetIsTheRenameError) {
  fs::path target = dir_ / "fresh.json";
  HeldTarget held{target, 5, {}};
  auto r = detail::atomic_write_with(target, "new", held.fn());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "Device or resource busy");
  EXPECT_EQ(held.calls.size(), 1u);  // nothing to move aside
  EXPECT_TRUE(fs::is_empty(dir_.path()));
}

TEST_F(AtomicWriteTest, PermissionsOfAReplacedFileAreKept) {
  fs::path key = dir_ / "token";
  std::ofstream(key) << "old";
  ::chmod(key.c_str(), 0600);
  ASSERT_TRUE(atomic_write(key, "new").has_value());
  EXPECT_EQ(mode_of(key), 0600u);

  fs::path secret = dir_ / "keys" / "inner" / "master.key";
  ASSERT_TRUE(atomic_write_owner_only(secret, "k").has_value());
  EXPECT_EQ(mode_of(secret), 0600u);
  EXPECT_EQ(mode_of(dir_ / "keys"), 0700u);
  EXPECT_EQ(mode_of(dir_ / "keys" / "inner"), 0700u);
}

TEST_F(AtomicWriteTest, NewFoldersArePrivateAndASecretTightensTheFolderItLandsIn) {
  const mode_t old_mask = ::umask(022);
  ASSERT_TRUE(atomic_write(dir_ / "state" / "tasks" / "list.json", "{}").has_value());
  EXPECT_EQ(mode_of(dir_ / "state"), 0700u);
  EXPECT_EQ(mode_of(dir_ / "state" / "tasks"), 0700u);
  EXPECT_EQ(mode_of(dir_ / "state" / "tasks" / "list.json"), 0644u);

  fs::create_directory(dir_ / "open");
  ::chmod((dir_ / "open").c_str(), 0755);
  ASSERT_TRUE(atomic_write(dir_ / "open" / "plain.json", "{}").has_value());
  EXPECT_EQ(mode_of(dir_ / "open"), 0755u);  // a plain write leaves an existing folder alone
  ASSERT_TRUE(atomic_write_owner_only(dir_ / "open" / "token", "t").has_value());
  EXPECT_EQ(mode_of(dir_ / "open"), 0700u);
  ::umask(old_mask);
}

TEST_F(AtomicWriteTest, TheNextWriterRemovesWhatAKilledWriterOfTheSameTargetOrATemporaryFileLeft) {
  const fs::path target = dir_ / "config.json";
  ASSERT_TRUE(atomic_write(target, "old").has_value());
  const std::string dead = std::to_string(ended_process_id());
  const std::string alive = std::to_string(::getppid());
  const std::string self = std::to_string(::getpid());
  const std::set<std::string> stale = {
      ".config.json." + dead + ".0.tmp", ".config.json." + dead + ".17.old", ".config.json." + dead + ".3.new",
      // Another file's temporary files: a record written once under a fresh name is never
      // written again to clear them.
      ".other.json." + dead + ".0.tmp", ".wi-1.md." + dead + ".2.new", ".a.b." + dead + ".5.tmp"};
  const std::set<std::string> kept = {
      ".config.json." + alive + ".0.tmp",  // its writer may still be at work
      ".config.json." + self + ".99.tmp",  // this process's own
      ".other.json." + dead + ".0.old",    // another target's backup, maybe its only copy
      ".other.json." + alive + ".0.tmp",   // another target's, its writer still at work
      "." + dead + ".0.tmp",               // no name
      ".config.json." + dead + ".x.tmp",   // not a staging name
      ".config.json." + dead + ".0.bak",
      "config.json." + dead + ".0.tmp",
  };
  for (const auto& names : {stale, kept})
    for (const std::string& name : names) std::ofstream(dir_ / name) << "left";

  ASSERT_TRUE(atomic_write(target, "new").has_value());
  std::set<std::string> expected = kept;
  expected.insert("config.json");
  EXPECT_EQ(names_in(dir_.path()), expected);
  EXPECT_EQ(read_file(target), "new");
}

// A writer killed (SIGKILL) after it began its temporary file and before the rename: the target
// keeps its old content, and the next write of it leaves nothing of the killed writer behind.
TEST_F(AtomicWriteTest, AWriterKilledMidWriteLeavesNothingAfterTheNextWrite) {
  const fs::path target = dir_ / "config.json";
  ASSERT_TRUE(atomic_write(target, "old").has_value());
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const fs::path temp = atomic_write_temp_path(target, ".tmp");
    std::ofstream(temp) << "{\"half";
    ::raise(SIGKILL);
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_EQ(names_in(dir_.path()).size(), 2u);  // the target and the killed writer's temporary file
  EXPECT_EQ(read_file(target), "old");
  ASSERT_TRUE(atomic_write(target, "new").has_value());
  EXPECT_EQ(names_in(dir_.path()), std::set<std::string>{"config.json"});
  EXPECT_EQ(read_file(target), "new");
}

TEST_F(AtomicWriteTest, ABackupStaysWhileItIsTheOnlyCopyOfTheOldContent) {
  // The writer died between moving the target aside and putting the new file in place.
  const fs::path target = dir_ / "vault.json";
  const std::string backup = ".vault.json." + std::to_string(ended_process_id()) + ".4.old";
  std::ofstream(dir_ / backup) << "old content";
  remove_stale_staging_files(target);
  EXPECT_EQ(names_in(dir_.path()), std::set<std::string>{backup});
  ASSERT_TRUE(atomic_write(target, "new").has_value());  // the target is there from now on
  remove_stale_staging_files(target);
  EXPECT_EQ(names_in(dir_.path()), std::set<std::string>{"vault.json"});
}

TEST_F(AtomicWriteTest, ConcurrentWritersEachLandWholeAndLeaveNothingBehind) {
  fs::path target = dir_ / "shared.json";
  std::vector<std::string> contents;
  for (int i = 0; i < 8; ++i) contents.push_back(std::string(4096, static_cast<char>('a' + i)));
  {
    std::vector<std::jthread> writers;
    for (const auto& c : contents)
      writers.emplace_back([&target, &c] {
        for (int round = 0; round < 20; ++round) ASSERT_TRUE(atomic_write(target, c).has_value());
      });
  }
  EXPECT_THAT(contents, ::testing::Contains(read_file(target)));
  EXPECT_EQ(names_in(dir_.path()), std::set<std::string>{"shared.json"});
}

// An ending process lets the write under way finish and starts no other: in a child of its own,
// since a settled process writes nothing more. A write held in its rename keeps the settle waiting
// until the rename is let go (or the limit passes); a write asked afterwards makes no temporary file.
TEST_F(AtomicWriteTest, SettlingBeforeTheEndLetsTheWriteUnderWayFinishAndStartsNoOther) {
  const fs::path folder = dir_.path();
  const auto ending_process = [&] {
    std::atomic<bool> in_rename{false};
    std::atomic<bool> let_go{false};
    std::atomic<bool> renamed{false};
    std::thread writer([&] {
      (void)detail::atomic_write_with(folder / "a.json", "a", [&](const fs::path& from, const fs::path& to) {
        in_rename = true;
        while (!let_go) std::this_thread::yield();
        const int err = detail::posix_rename(from, to);
        renamed = true;
        return err;
      });
    });
    while (!in_rename) std::this_thread::yield();
    settle_atomic_writes(std::chrono::milliseconds(1));  // the limit passes: the write still waits
    if (renamed) std::_Exit(2);
    std::thread later([&] { (void)atomic_write(folder / "b.json", "b"); });
    later.detach();
    let_go = true;
    writer.join();
    settle_atomic_writes(std::chrono::seconds(30));
    if (names_in(folder) != std::set<std::string>{"a.json"}) std::_Exit(3);
    std::_Exit(0);
  };
  EXPECT_EXIT(ending_process(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace zelt::base
