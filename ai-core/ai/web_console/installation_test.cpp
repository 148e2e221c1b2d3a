#include "ai/web_console/installation.hpp"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/mcp/plugins/plugin_market.hpp"
#include "ai/mcp/plugins/plugin_settings.hpp"
#include "ai/remote/telegram_pairing.hpp"
#include "base/paths.hpp"

namespace zelt::web_console {
namespace {

using nlohmann::json;

std::string installation_refusal(const char* error) { return json{{"error", error}, {"ok", false}}.dump(); }

class InstallationOpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::error_code ec;
    std::filesystem::remove_all(base::data_dir() / "ai", ec);
    remote::save_pairing_store({});
  }
};

TEST_F(InstallationOpsTest, PairingChecksIdBeforeActionAndRefusesWhatChangesNothing) {
  EXPECT_EQ(pairing_json(), R"({"approved":[],"ok":true,"pending":[]})");
  EXPECT_EQ(update_pairing_json(R"({"action":"approve_all"})"), R"({"approved":[],"approved_count":0,"ok":true,"pending":[]})");
  const struct {
    const char* body;
    std::string reply;
  } cases[] = {
      {R"({"action":"approve","id":"   "})", installation_refusal("缺少 id")},
      {R"({"action":"APPROVE","id":"42"})", installation_refusal("action 须为 approve|approve_all|revoke|reject")},
      {R"({"action":"APPROVE"})", installation_refusal("缺少 id")},
      {R"([1,2])", installation_refusal("缺少 id")},
      {R"({"action":7,"id":"42"})", installation_refusal("action 须为 approve|approve_all|revoke|reject")},
      {R"({"action":"reject","id":"nobody"})", installation_refusal("操作失败（id 无效或不存在）")},
      {R"({"action":"revoke","id":"nobody"})", installation_refusal("操作失败（id 无效或不存在）")},
      {R"({"action":"approve","id":" 42 "})", R"({"approved":["telegram:42"],"ok":true,"pending":[]})"},
      {R"({"action":"revoke","id":"42"})", R"({"approved":[],"ok":true,"pending":[]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(update_pairing_json(c.body), c.reply);
  }
  const json not_json = json::parse(update_pairing_json(""));
  EXPECT_EQ(not_json["ok"], false);
  EXPECT_FALSE(not_json["error"].get<std::string>().empty());
}

TEST_F(InstallationOpsTest, TheFirstPresentKeyChoosesTheInstallSource) {
  // The present "id" decides even when it is no string: the installer gets the empty source.
  const std::string empty_source = installation_refusal(mcp::install_plugin_from_market("").error().c_str());
  EXPECT_EQ(install_plugin_json(R"({"id":7,"url":"https://example.invalid/p.toml"})"), empty_source);
  EXPECT_EQ(install_plugin_json("{}"), empty_source);
  const json missing = json::parse(install_mcp_pack_json(R"({"path":" /no/such/pack.yaml "})"));
  EXPECT_EQ(missing["ok"], false);
  EXPECT_NE(missing["error"].get<std::string>().find("/no/such/pack.yaml"), std::string::npos) << missing;
  const json workflow = json::parse(install_workflow_pack_json(R"({"id":"x","path":"/no/such/flow.yaml"})"));
  EXPECT_EQ(workflow["ok"], false);
  EXPECT_NE(workflow["error"].get<std::string>().find("/no/such/flow.yaml"), std::string::npos) << workflow;
  EXPECT_EQ(sync_workflows_json(), R"({"message":"已同步 workflows → 定时任务","ok":true})");

  // Without a market address the listing is the local index: the built-in example, not installed.
  const json listing = json::parse(installed_plugins_json());
  ASSERT_TRUE(listing["plugins"].is_array()) << listing;
  EXPECT_EQ(listing["count"], listing["plugins"].size());
  ASSERT_FALSE(listing["plugins"].empty());
  EXPECT_EQ(listing["plugins"][0]["id"], mcp::builtin_market_entry().id);
  EXPECT_EQ(listing["plugins"][0]["installed"], false);
}

TEST_F(InstallationOpsTest, PluginSettingsChangeOnlyByTheRightTypes) {
  const json before = json::parse(plugin_settings_json());
  EXPECT_EQ(before["market_url"], "");
  EXPECT_EQ(before["require_signed"], false);
  EXPECT_EQ(before["trusted_keys_path"], mcp::trusted_keys_path());
  EXPECT_EQ(save_plugin_settings_json(R"({"require_signed":true,"market_url":" https://m.example/index.json "})"),
            R"({"market_url":"https://m.example/index.json","ok":true,"require_signed":true})");
  EXPECT_EQ(save_plugin_settings_json(R"({"require_signed":"false","market_url":"   "})"),
            R"({"market_url":"","ok":true,"require_signed":true})");
  EXPECT_EQ(save_plugin_settings_json(R"({"market_url":5})"), R"({"market_url":"","ok":true,"require_signed":true})");
  EXPECT_EQ(mcp::plugin_settings().require_signed, true);
  EXPECT_EQ(json::parse(save_plugin_settings_json("nope"))["ok"], false);
}

}  // namespace
}  // namespace zelt::web_console
