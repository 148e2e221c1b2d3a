// The start-up hand-over to the current version through the real binary: the current version is
// a stand-in script named like the program, which reports what it was started with.
#include <sys/stat.h>

#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/integration/harness.hpp"

namespace zelt::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

class VersionHandover : public AgentTest {
 protected:
  fs::path state_dir() const { return data_dir() / "update" / "zelt-agent"; }
  fs::path version_dir() const { return state_dir() / "versions" / "1.0.21"; }

  // A current version whose program prints its marker variable and its arguments, then exits 7.
  void install_stand_in() {
    fs::create_directories(version_dir());
    const fs::path script = version_dir() / "zelt-agent";
    std::ofstream(script) << "#!/bin/sh\necho \"no-reexec=$ZELT_AGENT_NO_REEXEC\"\nfor a in \"$@\"; do echo \"[$a]\"; done\nexit 7\n";
    ::chmod(script.c_str(), 0755);
    point_current_at(version_dir());
  }
  void point_current_at(const fs::path& dir) { std::ofstream(state_dir() / "current") << dir.string() << "\n"; }

  RunResult run(const std::vector<std::string>& args, std::map<std::string, std::string> env = {}) {
    env.emplace("ZELT_AGENT_NO_REEXEC", "");
    env.emplace("PELORA_LAUNCHED_BY_LAUNCHER", "");
    env.emplace("PELORA_INSTALL_ROOT", (data_dir() / "install-root").string());
    return agent(args, env);
  }
};

TEST_F(VersionHandover, HandsTheRunToTheCurrentVersionWithItsArgumentsAndStatus) {
  install_stand_in();
  const RunResult r = run({"ping", "a b", "it's", "\"q\""});
  EXPECT_EQ(r.exit_code, 7);
  EXPECT_EQ(r.out, "no-reexec=1\n[ping]\n[a b]\n[it's]\n[\"q\"]\n");
  EXPECT_THAT(r.err, HasSubstr("[update] 启动自检：切换到 " + fs::canonical(version_dir() / "zelt-agent").string() +
                               "（当前 "));
}

TEST_F(VersionHandover, ARealCopyKeepsTheExitStatusOfTheCommand) {
  fs::create_directories(version_dir());
  fs::copy_file(agent_binary(), version_dir() / "zelt-agent");
  point_current_at(version_dir());
  // ping fails in this build; the copy's failure is the command's, and so is a parse error.
  const RunResult r = run({"ping"});
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_EQ(run({"ping", "surplus"}).exit_code, 2);
  EXPECT_THAT(r.err, HasSubstr("[update] 启动自检：切换到 " + (version_dir() / "zelt-agent").string()));
}

TEST_F(VersionHandover, StaysWhereTheSwitchesSayNot) {
  install_stand_in();
  const struct {
    const char* name;
    std::map<std::string, std::string> env;
    EmptyValue empty;
  } cases[] = {
      {"no-reexec present and empty", {{"ZELT_AGENT_NO_REEXEC", ""}}, EmptyValue::kSetsEmpty},
      {"started by the launcher", {{"ZELT_AGENT_NO_REEXEC", ""}, {"PELORA_LAUNCHED_BY_LAUNCHER", "x"}},
       EmptyValue::kRemoves},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = agent({"--version"}, c.env, c.empty);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "zelt-agent 1.0.20\n");
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(VersionHandover, AProgramOfTheInstallLayoutIsNeverRedirected) {
  install_stand_in();
  const fs::path copy = data_dir() / "install-root" / "versions" / "1.0.22" / "zelt-agent";
  fs::create_directories(copy.parent_path());
  fs::copy_file(agent_binary(), copy);
  const RunResult r = run_program(copy, {"--version"},
                                  {{"ZELT_DATA_DIR", data_dir().string()},
                                   {"ZELT_AGENT_NO_REEXEC", ""},
                                   {"PELORA_LAUNCHED_BY_LAUNCHER", ""},
                                   {"PELORA_INSTALL_ROOT", (data_dir() / "install-root").string()}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "zelt-agent 1.0.20\n");
}

TEST_F(VersionHandover, ACurrentFolderWithoutTheProgramChangesNothing) {
  fs::create_directories(version_dir());
  point_current_at(version_dir());
  const RunResult r = run({"--version"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "zelt-agent 1.0.20\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(VersionHandover, ALegacyMarkerIsMovedIntoTheAgentsFolder) {
  install_stand_in();
  fs::remove(state_dir() / "current");
  std::ofstream(data_dir() / "update" / "current") << version_dir().string();
  const RunResult r = run({"ping"});
  EXPECT_EQ(r.exit_code, 7);
  EXPECT_EQ(r.out, "no-reexec=1\n[ping]\n");
  EXPECT_TRUE(fs::exists(state_dir() / "current"));
}

}  // namespace
}  // namespace zelt::testing
