// Test helpers of the plugin tests: a data directory of its own and none of the plugin switches of
// the environment, and the writing of plugin folders. Header-only; tests only.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "ai/config/log_lines_testing.hpp"
#include "ai/mcp/plugins/plugin_tools.hpp"
#include "base/testing/file_text.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::mcp::testing {

class PluginTest : public ::testing::Test {
 protected:
  // A manifest with the three required keys and `more` after them.
  static std::string manifest(std::string_view name, std::string_view command_template, std::string_view more = "") {
    return "name = \"" + std::string(name) + "\"\ndescription = \"d\"\ncommand_template = \"" +
           std::string(command_template) + "\"\n" + std::string(more);
  }
  // Writes `plugin.toml` of a plugin folder named `dir`; its path.
  std::filesystem::path put_plugin(std::string_view dir, std::string_view toml) {
    const auto folder = plugin_tools_dir() / std::string(dir);
    zelt::testing::write_file(folder / "plugin.toml", toml);
    return folder;
  }

  // First: the log's file is fixed at the first line, and its folder lives for the whole run.
  config::testing::LogLines log_;
  zelt::testing::ScopedTempDir data_;
  zelt::testing::ScopedEnv data_dir_{"ZELT_DATA_DIR", data_.path().string()};
  zelt::testing::ScopedEnv trusted_{"ZELT_PLUGIN_TRUSTED_KEYS", std::nullopt};
  zelt::testing::ScopedEnv secret_{"ZELT_PLUGIN_SIGNING_KEY", std::nullopt};
  zelt::testing::ScopedEnv required_{"ZELT_PLUGIN_REQUIRE_SIGNED", std::nullopt};
  zelt::testing::ScopedEnv market_{"ZELT_PLUGIN_MARKET_URL", std::nullopt};
};

}  // namespace zelt::mcp::testing
