// The plugin market settings: what the file reads as, how it is written, and how the
// environment overrides it.
#include "ai/mcp/plugins/plugin_settings.hpp"

#include <optional>

#include <gtest/gtest.h>

#include "base/file_bytes.hpp"
#include "base/testing/file_text.hpp"
#include "base/testing/record_reads.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::mcp {
namespace {

using zelt::testing::ScopedEnv;

TEST(PluginSettingsRecord, BothKeysDefaultAndNullIsRefused) {
  const struct {
    const char* text;
    std::optional<PluginSettings> expected;
    const char* error;
  } cases[] = {
      {"{}", PluginSettings{}, ""},
      {"[]", PluginSettings{}, ""},
      {R"([true, " https://m.example "])", PluginSettings{true, " https://m.example "}, ""},
      {R"({"market_url": "  ", "other": 1})", PluginSettings{false, "  "}, ""},
      {R"({"require_signed": true, "market_url": null})", std::nullopt,
       "invalid type: null, expected a string at line 1 column 43"},
      {R"({"require_signed": "yes"})", std::nullopt,
       "invalid type: string \"yes\", expected a boolean at line 1 column 24"},
      {R"({} {})", std::nullopt, "trailing characters at line 1 column 4"},
      {"7", std::nullopt, "invalid type: integer `7`, expected struct PluginSettings at line 1 column 1"},
      {"[false, \"\", 1]", std::nullopt, "trailing characters at line 1 column 13"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    zelt::testing::expect_read_or_refusal(plugin_settings_from_json(c.text), c.expected, c.error);
  }
}

TEST(PluginSettingsFile, IsWrittenPrettyWithBothKeysAndReadsBack) {
  zelt::testing::ScopedTempDir data;
  ScopedEnv dir("ZELT_DATA_DIR", data.path().string());
  const PluginSettings settings{true, "https://m.example/index.json"};
  ASSERT_TRUE(save_plugin_settings(settings));
  const auto text = base::read_file_bytes(data.path() / "ai" / "plugins" / "settings.json");
  ASSERT_TRUE(text && *text);
  EXPECT_EQ(**text, "{\n  \"require_signed\": true,\n  \"market_url\": \"https://m.example/index.json\"\n}");
  EXPECT_EQ(plugin_settings_from_json(**text), settings);
  ASSERT_TRUE(save_plugin_settings(PluginSettings{}));
  EXPECT_EQ(*plugin_settings_from_json(**base::read_file_bytes(plugin_settings_path())), PluginSettings{});
}

TEST(PluginSettingsUse, TheEnvironmentDecidesWhenItIsSet) {
  const struct {
    std::optional<std::string> env_url;
    std::string file_url;
    std::string market;
  } urls[] = {
      {std::nullopt, "  https://file.example  ", "https://file.example"},
      {std::nullopt, " \t ", ""},
      {" https://env.example ", "https://file.example", "https://env.example"},
      {"   ", "https://file.example", "https://file.example"},
      {"", "", ""},
  };
  for (const auto& c : urls) {
    SCOPED_TRACE(c.env_url.value_or("(unset)") + " / " + c.file_url);
    ScopedEnv env("ZELT_PLUGIN_MARKET_URL", c.env_url);
    EXPECT_EQ(plugin_market_url(PluginSettings{false, c.file_url}), c.market);
  }
  const struct {
    std::optional<std::string> env;
    bool file;
    bool required;
  } signing[] = {
      {std::nullopt, true, true}, {std::nullopt, false, false}, {"no", true, false},  {" YES ", false, true},
      {"On", false, true},        {"1", false, true},           {"true", false, true}, {"0", true, false},
      {"", true, false},          {"enabled", true, false},
  };
  for (const auto& c : signing) {
    SCOPED_TRACE(c.env.value_or("(unset)"));
    ScopedEnv env("ZELT_PLUGIN_REQUIRE_SIGNED", c.env);
    EXPECT_EQ(plugin_signing_required(PluginSettings{c.file, ""}), c.required);
  }
}

// The stored settings as the loader and the market read them: a missing file gives the defaults,
// one that exists but does not read fails closed and is kept aside.
TEST(PluginSettingsUse, TheStoredFileDecidesWhenTheVariablesAreNotSet) {
  zelt::testing::ScopedTempDir data;
  ScopedEnv dir("ZELT_DATA_DIR", data.path().string());
  ScopedEnv url("ZELT_PLUGIN_MARKET_URL", std::nullopt);
  ScopedEnv signing("ZELT_PLUGIN_REQUIRE_SIGNED", std::nullopt);
  const struct {
    const char* label;
    std::optional<std::string> text;
    bool required;
    std::string market;
  } cases[] = {
      {"no file", std::nullopt, false, ""},
      {"no market_url", R"({"require_signed": true})", true, ""},
      {"both", R"({"market_url": " https://m.example/i.json "})", false, "https://m.example/i.json"},
      {"not JSON", "{", true, ""},
      {"a wrong type", R"({"require_signed": "no", "market_url": "https://m.example"})", true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove(plugin_settings_path());
    if (c.text) zelt::testing::write_file(plugin_settings_path(), *c.text);
    EXPECT_EQ(plugin_require_signed(), c.required);
    EXPECT_EQ(plugin_market_url(), c.market);
  }
  EXPECT_EQ(base::read_file_bytes(std::filesystem::path(plugin_settings_path().string() + ".corrupt.bak")).value(),
            R"({"require_signed": "no", "market_url": "https://m.example"})");
  // A variable that decides keeps the file out of it.
  ScopedEnv off("ZELT_PLUGIN_REQUIRE_SIGNED", "0");
  ScopedEnv blank("ZELT_PLUGIN_MARKET_URL", "  ");
  EXPECT_FALSE(plugin_require_signed());
  EXPECT_EQ(plugin_market_url(), "");
  EXPECT_EQ(trusted_keys_path(), (data.path() / "ai" / "plugins" / "trusted_keys.json").string());
}

}  // namespace
}  // namespace zelt::mcp
