#include "ai/web_console/plugins.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/mcp/pack/mcp_packs.hpp"
#include "ai/mcp/plugins/plugin_settings.hpp"
#include "base/paths.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::web_console {
namespace {

using nlohmann::json;

const std::string kKeyA(64, 'a');
const std::string kKeyB = std::string(63, 'b') + "1";

class PluginsOpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::error_code ec;
    std::filesystem::remove_all(base::data_dir() / "ai", ec);
  }
  static json stored() { return json::parse(trusted_keys_json())["stored"]; }
  zelt::testing::ScopedEnv env_keys_{"ZELT_PLUGIN_TRUSTED_KEYS", std::nullopt};
  zelt::testing::ScopedEnv env_signed_{"ZELT_PLUGIN_REQUIRE_SIGNED", std::nullopt};
  zelt::testing::ScopedEnv env_market_{"ZELT_PLUGIN_MARKET_URL", std::nullopt};
};

// One row per change, applied in order to the same file: the reply, and the stored list after it.
TEST_F(PluginsOpsTest, TrustedKeyChangesAddOnlyValidKeysAndRemoveOnlyWhenAsked) {
  const auto ok = [](const json& keys) { return json{{"ok", true}, {"stored", keys}}.dump(); };
  const auto no = [](const char* error) { return json{{"error", error}, {"ok", false}}.dump(); };
  const struct {
    std::string body;
    std::string reply;
  } cases[] = {
      {json{{"key", " " + kKeyA + " "}}.dump(), ok({kKeyA})},
      {json{{"action", "add"}, {"key", "AAAA" + kKeyA.substr(4)}}.dump(), ok({kKeyA})},
      {json{{"action", "add"}, {"key", kKeyB}}.dump(), ok({kKeyA, kKeyB})},
      {json{{"action", "add"}, {"key", std::string(63, 'c')}}.dump(), no("hex: Odd number of digits")},
      {json{{"action", "add"}, {"key", std::string(66, 'c')}}.dump(), no("期望 32 字节，实际 33")},
      {json{{"action", "add"}, {"key", "z" + std::string(63, 'c')}}.dump(), no("hex: Invalid character 'z' at position 0")},
      // A mistyped removal is refused, never taken for adding.
      {json{{"action", "Remove"}, {"key", kKeyA}}.dump(), no("action 须为 add|remove")},
      {json{{"action", "Remove"}, {"key", std::string(64, 'd')}}.dump(), no("action 须为 add|remove")},
      {json{{"action", 1}, {"key", std::string(64, 'd')}}.dump(), no("action 须为 add|remove")},
      {json{{"action", "add"}, {"key", "   "}}.dump(), no("缺少 key")},
      {json{{"action", "remove"}, {"key", 7}}.dump(), no("缺少 key")},
      {"[1]", no("缺少 key")},
      {json{{"action", "remove"}, {"key", std::string(64, 'e')}}.dump(), ok({kKeyA, kKeyB})},
      // Removal does not validate and ignores case.
      {json{{"action", "remove"}, {"key", " " + std::string(64, 'A')}}.dump(), ok({kKeyB})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(update_trusted_keys(c.body), c.reply);
  }
  const json broken = json::parse(update_trusted_keys("{"));
  EXPECT_EQ(broken["ok"], false);
  EXPECT_FALSE(broken["error"].get<std::string>().empty());
  EXPECT_EQ(stored(), json({kKeyB}));
}

TEST_F(PluginsOpsTest, EnvironmentKeysAreEffectiveOnlyAndListedOnce) {
  ASSERT_EQ(json::parse(update_trusted_keys(json{{"key", kKeyA}}.dump()))["ok"], true);
  const std::string upper_a(64, 'A');
  zelt::testing::ScopedEnv keys("ZELT_PLUGIN_TRUSTED_KEYS", kKeyB + " , " + upper_a);
  const json view = json::parse(trusted_keys_json());
  EXPECT_EQ(view["stored"], json({kKeyA}));
  EXPECT_EQ(view["effective"], json({kKeyB, upper_a}));
  EXPECT_EQ(view["path"], mcp::trusted_keys_path());
  EXPECT_EQ(update_trusted_keys(json{{"action", "remove"}, {"key", kKeyB}}.dump()),
            json({{"ok", true}, {"stored", {kKeyA}}}).dump());
}

TEST_F(PluginsOpsTest, TheOverviewReportsTheSettingsInForceBesideTheStoredOnes) {
  const json defaults = json::parse(extensions_overview_json());
  EXPECT_EQ(defaults["plugin_settings"],
            json({{"market_url", ""}, {"require_signed", false}, {"stored_market_url", ""},
                  {"stored_require_signed", false}, {"trusted_keys_path", mcp::trusted_keys_path()}}));
  EXPECT_EQ(defaults["mcp_packs"], json::array());
  EXPECT_EQ(defaults["workflows"], json::array());
  EXPECT_TRUE(defaults["plugins"].is_array());

  ASSERT_TRUE(mcp::save_plugin_settings({.require_signed = true, .market_url = " http://127.0.0.1:1/m "}));
  const struct {
    std::optional<std::string> variable;
    bool in_force;
  } cases[] = {{std::nullopt, true}, {"no", false}, {" YES ", true}, {"", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variable.value_or("(unset)"));
    zelt::testing::ScopedEnv variable("ZELT_PLUGIN_REQUIRE_SIGNED", c.variable);
    const json settings = json::parse(extensions_overview_json())["plugin_settings"];
    EXPECT_EQ(settings["require_signed"], c.in_force);
    EXPECT_EQ(settings["stored_require_signed"], true);
    EXPECT_EQ(settings["market_url"], "http://127.0.0.1:1/m");
    EXPECT_EQ(settings["stored_market_url"], " http://127.0.0.1:1/m ");
  }
}

TEST_F(PluginsOpsTest, PacksAreListedEvenWhenTheyDoNotRead) {
  EXPECT_EQ(mcp_packs_json(), R"({"packs":[]})");
  std::filesystem::create_directories(mcp::mcp_packs_dir());
  std::ofstream(mcp::mcp_packs_dir() / "broken.json") << "{ not json";
  std::ofstream(mcp::mcp_packs_dir() / "one.yaml") << "servers:\n  - name: files\n    command: npx\n";
  json packs = json::parse(mcp_packs_json())["packs"];
  ASSERT_EQ(packs.size(), 2u) << packs;
  std::sort(packs.begin(), packs.end(), [](const json& a, const json& b) { return a["file"] < b["file"]; });
  EXPECT_EQ(packs[0], json({{"file", "broken.json"}, {"path", (mcp::mcp_packs_dir() / "broken.json").string()},
                            {"servers", json::array()}}));
  EXPECT_EQ(packs[1]["servers"], json({"files"}));
  EXPECT_EQ(json::parse(extensions_overview_json())["mcp_packs"], json::parse(mcp_packs_json())["packs"]);
}

}  // namespace
}  // namespace zelt::web_console
