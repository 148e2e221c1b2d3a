#include "agent/core/update/install_layout.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "agent/core/update/update_test_support.hpp"

namespace zelt::core {
namespace {

namespace fs = std::filesystem;

using InstallLayout = testing::UpdateTest;

TEST(AgentIdentity, HoldsForTheTwoProgramNamesOnly) {
  const struct {
    const char* name;
    bool agent;
  } cases[] = {{"ZELT-AGENT.EXE", true},     {"zelt-agent", true},        {"Zelt-Agent-Panel.exe", true},
               {"zelt-agent.exe.exe", false}, {"zelt-agent-cli.exe", false}, {"zelt.exe", false},
               {"zelt_agent_core_tests", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_agent_executable_name(c.name), c.agent);
  }
  EXPECT_FALSE(is_agent_executable());  // this test program
}

TEST_F(InstallLayout, TheStateFolderLiesInTheDataDirectory) {
  EXPECT_EQ(update_state_dir(), data_.path() / "update");
  EXPECT_EQ(versions_dir(), data_.path() / "update" / "versions");
  EXPECT_FALSE(fs::exists(update_state_dir()));
}

TEST_F(InstallLayout, TheInstallRootComesFromTheEnvironmentOrTheLocalDataFolder) {
  zelt::testing::ScopedEnv xdg("XDG_DATA_HOME", (data_.path() / "xdg").string());
  const struct {
    std::optional<std::string> value;
    fs::path root;
  } cases[] = {{std::nullopt, data_.path() / "xdg" / "PeloraZelt"},
               {"   ", data_.path() / "xdg" / "PeloraZelt"},
               {"  /opt/pz \t", "/opt/pz"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.value_or("(unset)"));
    zelt::testing::ScopedEnv root("PELORA_INSTALL_ROOT", c.value);
    EXPECT_EQ(install_root(), c.root);
  }
}

TEST_F(InstallLayout, IsActiveWithTheInstallerFileAndTheLauncher) {
  const fs::path root = data_.path() / "root";
  zelt::testing::ScopedEnv env("PELORA_INSTALL_ROOT", root.string());
  EXPECT_FALSE(install_layout_active());
  testing::write_file_text(root / "install.json", "{}");
  EXPECT_FALSE(install_layout_active());
  fs::create_directories(root / std::string(kInstallLauncherName));
  EXPECT_FALSE(install_layout_active());  // a folder is no launcher
  fs::remove(root / std::string(kInstallLauncherName));
  testing::write_file_text(root / std::string(kInstallLauncherName), "#!/bin/sh\n");
  EXPECT_TRUE(install_layout_active());
}

TEST_F(InstallLayout, ListsVersionFoldersByteWise) {
  EXPECT_TRUE(list_installed_versions().empty());
  for (const char* v : {"1.9.0", "1.10.0", "current", "v-abc"}) fs::create_directories(versions_dir() / v);
  testing::write_file_text(versions_dir() / "1.2.3", "a file");
  EXPECT_EQ(list_installed_versions(), (std::vector<std::string>{"1.10.0", "1.9.0", "v-abc"}));
}

TEST_F(InstallLayout, TheCurrentMarkerNamesAFolderOfTheStore) {
  const fs::path missing = versions_dir() / "2.0.0";
  EXPECT_EQ(set_current_version(missing).error().message, "版本目录不存在: " + missing.string());
  EXPECT_FALSE(fs::exists(update_state_dir() / "current"));

  const fs::path outside = data_.path() / "elsewhere" / "2.0.0";
  fs::create_directories(outside);
  EXPECT_EQ(set_current_version(outside).error().message, "版本目录不在版本库中: " + outside.string());
  fs::create_directories(versions_dir() / "2.0.0" / "deeper");
  EXPECT_FALSE(set_current_version(versions_dir() / "2.0.0" / "deeper"));
  EXPECT_FALSE(set_current_version(versions_dir() / "2.0.0" / ".." / ".." / ".." / "elsewhere" / "2.0.0"));
  EXPECT_FALSE(fs::exists(update_state_dir() / "current"));

  ASSERT_TRUE(set_current_version(versions_dir() / "2.0.0"));
  EXPECT_EQ(read_current_version(), versions_dir() / "2.0.0");

  testing::write_file_text(update_state_dir() / "current", (versions_dir() / "2.0.0").string() + "\r\n");
  EXPECT_EQ(read_current_version(), versions_dir() / "2.0.0");
  fs::remove_all(versions_dir() / "2.0.0");
  EXPECT_FALSE(read_current_version());
  EXPECT_TRUE(fs::exists(update_state_dir() / "current"));
  EXPECT_FALSE(current_version_executable());
}

TEST_F(InstallLayout, TheCurrentExecutableHasTheRunningProgramsName) {
  const fs::path dir = versions_dir() / "3.0.0";
  fs::create_directories(dir);
  ASSERT_TRUE(set_current_version(dir));
  EXPECT_FALSE(current_version_executable());
  testing::write_file_text(dir / "zelt_agent_core_tests", "binary");
  EXPECT_EQ(current_version_executable(), dir / "zelt_agent_core_tests");
}

TEST(VersionNames, TheManifestRuleAndTheFolderRule) {
  const struct {
    const char* text;
    bool manifest_ok;
    bool folder_ok;
  } cases[] = {{"1.2.3", true, true},     {" 1.2.3 ", true, false}, {".beta", true, false}, {"", false, false},
               {"..", false, false},      {".", false, false},      {"1.2.3+build", false, false},
               {"版本", false, false},    {"1 2", false, false},    {"v-0123456789ab", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(validate_version_name(c.text).has_value(), c.manifest_ok);
    EXPECT_EQ(is_version_dir_name(c.text), c.folder_ok);
  }
  EXPECT_EQ(validate_version_name("1.2.3+build").error().text(), "清单解析失败: 非法版本号: \"1.2.3+build\"");
  EXPECT_EQ(validate_version_name("a\"b\n").error().text(), "清单解析失败: 非法版本号: \"a\\\"b\\n\"");
}

TEST_F(InstallLayout, ThePendingMarkerRoundTrips) {
  EXPECT_FALSE(read_pending_version());
  testing::write_file_text(update_state_dir() / "launch-state.json", "{}");
  ASSERT_TRUE(mark_update_pending("2.0.0"));
  EXPECT_FALSE(fs::exists(update_state_dir() / "launch-state.json"));
  EXPECT_EQ(read_pending_version(), "2.0.0");
  std::ifstream in(update_state_dir() / "pending.json");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_TRUE(text.starts_with("{\"marked_at_unix\":")) << text;
  EXPECT_TRUE(text.ends_with(",\"version\":\"2.0.0\"}")) << text;

  for (const char* bad : {R"({"version":2})", "not json", "[]"}) {
    SCOPED_TRACE(bad);
    testing::write_file_text(update_state_dir() / "pending.json", bad);
    EXPECT_FALSE(read_pending_version());
    EXPECT_TRUE(fs::exists(update_state_dir() / "pending.json"));
  }
  clear_update_pending();
  EXPECT_FALSE(fs::exists(update_state_dir() / "pending.json"));
  clear_update_pending();
}

}  // namespace
}  // namespace zelt::core
