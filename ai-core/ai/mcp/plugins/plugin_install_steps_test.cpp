#include "ai/mcp/plugins/plugin_install_steps.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::mcp {
namespace {

TEST(PluginInstallSteps, TheIdComesFromTheAddressesLastPart) {
  const struct {
    std::string_view url;
    std::string_view id;
  } rows[] = {
      {"https://example.test/plugins/weather.zip.toml", "weather"},
      {"https://example.test/plugins/weather.toml.zip", "weather-toml"},
      {"https://example.test/plugins/weather.zip.zip", "weather"},
      {"https://example.test/plugins/", ""},
      {"https://example.test/dl/weather.zip?v=2", "weather-zip-v-2"},
      {"weather_v1-b", "weather_v1-b"},
      {"https://example.test/天气 插件.zip", "-----"},
      {"https://example.test/dl/echo.toml", "echo"},
      {"https://example.test/dl/My Plugin.zip", "My-Plugin"},
      {"https://example.test/dl/pack.toml.zip", "pack-toml"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.url));
    EXPECT_EQ(plugin_id_from_url(row.url), row.id);
  }
}

TEST(PluginInstallSteps, AFailedStepRemovesTheFolderAndKeepsItsText) {
  zelt::testing::ScopedTempDir dir;
  const auto folder = dir.path() / "weather";
  std::filesystem::create_directories(folder / "bin");
  std::ofstream(folder / "bin" / "tool") << "x";
  EXPECT_EQ(remove_dir_on_error(folder, Error("解压失败")), "解压失败");
  EXPECT_FALSE(std::filesystem::exists(folder));
  // A folder that is already gone is no new failure.
  EXPECT_EQ(remove_dir_on_error(folder, Error("下载失败")), "下载失败");
}

}  // namespace
}  // namespace zelt::mcp
