// Every configuration the store loads carries the default capabilities of the built-in agents,
// the user's own entries kept: from config.json, from defaults when there is none, and after a
// project overlay. A fresh data directory per test.
#include <gtest/gtest.h>

#include "ai/config_store/config_store.hpp"
#include "ai/config/ai_config.hpp"
#include "ai/secret_guard/test_support.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::config_store {
namespace {

namespace fs = std::filesystem;
namespace sg = secret_guard::testing;
using Names = std::vector<std::string>;

const bool kEnvironment = sg::SecretGuardEnvironment::install();

class BuiltinCapabilitiesOnLoad : public ::testing::Test {
 protected:
  void write_config(std::string_view text) const { sg::write_file(dir_ / "ai" / "config.json", text); }
  static const Names& deny(const config::AiConfig& c, const char* id) {
    return c.task.agent_capabilities.at(id).tools_deny;
  }

  testing::ScopedTempDir dir_;
  testing::ScopedEnv data_env_{"ZELT_DATA_DIR", dir_.path().string()};
};

TEST_F(BuiltinCapabilitiesOnLoad, AConfigurationWithoutCapabilitiesGetsTheSevenDefaults) {
  for (const char* text : {"", "{}"}) {
    SCOPED_TRACE(text[0] ? "empty object" : "no file");
    if (text[0]) write_config(text);
    const config::AiConfig loaded = load_ai_config();
    EXPECT_EQ(loaded.task.agent_capabilities.size(), 7u);
    EXPECT_EQ(deny(loaded, "editor").size(), 12u);
    EXPECT_EQ(deny(loaded, "scout"),
              (Names{"write_file", "run_shell_command", "bg_shell", "terminal_command", "run_project_tests"}));
    EXPECT_EQ(deny(loaded, "paper-executor"), (Names{"bg_shell", "terminal_command"}));
    EXPECT_FALSE(loaded.task.agent_capabilities.contains("developer"));
  }
}

TEST_F(BuiltinCapabilitiesOnLoad, TheUsersOwnCapabilitiesAreKept) {
  config::AiConfig stored = config::default_ai_config();
  auto& map = stored.task.agent_capabilities;
  map["editor"].tools_deny = {"write_file"};
  map["strategist"].tools_deny = {"write_file", "bg_shell", "write_file"};
  map["developer"].max_tier = config::ToolTier::Core;
  ASSERT_TRUE(save_ai_config(stored));
  const config::AiConfig loaded = load_ai_config();
  EXPECT_EQ(loaded.task.agent_capabilities.size(), 8u);
  EXPECT_EQ(deny(loaded, "editor"), Names{"write_file"});
  EXPECT_EQ(deny(loaded, "strategist"), Names{"bg_shell"});
  EXPECT_EQ(loaded.task.agent_capabilities.at("developer").max_tier, config::ToolTier::Core);
  EXPECT_EQ(deny(loaded, "risk").size(), 5u);
}

TEST_F(BuiltinCapabilitiesOnLoad, AProjectOverlayCannotRemoveTheDefaults) {
  const fs::path project = dir_ / "project";
  sg::write_file(project_overlay_path(project), R"({"task": {"agent_capabilities": {"scout": {"tools_deny": []}}}})");
  config::AiConfig merged = load_ai_config();
  merge_project_config(merged, project);
  // The overlay's empty entry is the user's own and stays; no entry is lost.
  EXPECT_EQ(merged.task.agent_capabilities.size(), 7u);
  EXPECT_TRUE(deny(merged, "scout").empty()) << "an existing entry is not filled up with defaults";
  EXPECT_EQ(deny(merged, "market-analyst"), (Names{"bg_shell", "terminal_command"}));
}

}  // namespace
}  // namespace zelt::config_store
