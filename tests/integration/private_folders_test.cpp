// What a first run leaves on disk: every folder the program makes is its owner's alone (0700) and
// the log files are 0600, whatever the umask, in an overridden and in the default data folder.
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "tests/integration/harness.hpp"

namespace zelt::testing {
namespace {

namespace fs = std::filesystem;

mode_t mode_of(const fs::path& p) {
  struct stat st;
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// Every folder at and below `root` with its mode, and every file below `root / "logs"`.
void expect_private_tree(const fs::path& root) {
  EXPECT_EQ(mode_of(root), 0700u) << root;
  std::size_t logs = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const fs::path& p = entry.path();
    if (entry.is_directory()) {
      EXPECT_EQ(mode_of(p), 0700u) << p;
    } else if (p.parent_path().filename() == "logs") {
      EXPECT_EQ(mode_of(p), 0600u) << p;
      ++logs;
    }
  }
  EXPECT_TRUE(fs::exists(root / "logs" / "zelt-agent.log"));
  EXPECT_GE(logs, 1u);
}

class PrivateFolders : public AgentTest {
 protected:
  // Runs `info` under a loose umask (022), as a fresh user's shell would.
  static RunResult info_with(const std::map<std::string, std::string>& env) {
    const mode_t old_mask = ::umask(022);
    RunResult r = run_program(agent_binary(), {"info"}, env);
    ::umask(old_mask);
    return r;
  }
};

TEST_F(PrivateFolders, AFirstRunInAFreshDataFolderMakesEveryFolder0700AndTheLog0600) {
  TempDir scratch;
  const fs::path data = scratch.path() / "fresh" / "data";
  RunResult r = info_with({{"ZELT_DATA_DIR", data.string()},
                           {"ZELT_AGENT_NO_REEXEC", "1"},
                           {"ZELT_DISABLE_OS_KEYRING", "1"}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  expect_private_tree(data);
  EXPECT_TRUE(fs::is_directory(data / "ai"));
}

TEST_F(PrivateFolders, TheDefaultDataFolderIsMadePrivateToo) {
  TempDir home;
  RunResult r = info_with({{"HOME", home.path().string()},
                           {"XDG_DATA_HOME", ""},
                           {"XDG_CONFIG_HOME", ""},
                           {"ZELT_DATA_DIR", ""},
                           {"ZELT_AGENT_NO_REEXEC", "1"},
                           {"ZELT_DISABLE_OS_KEYRING", "1"}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  expect_private_tree(home.path() / ".local" / "share" / "zelt");
  EXPECT_EQ(mode_of(home.path() / ".local"), 0700u);
  EXPECT_EQ(mode_of(home.path() / ".local" / "share"), 0700u);
}

}  // namespace
}  // namespace zelt::testing
