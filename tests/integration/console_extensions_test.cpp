// The console's extensions through the real `zelt-agent serve`, with the admin token of
// tokens.env and a data folder and home folder of the test's own: the trusted signing keys and
// their file, the overview with the plugin settings in force under the environment, the packs and
// workflows, the copy of scheduled workflows into the task schedule (a failed save told), the
// pairing of chat users, the admin gate of every route with the body check before it, and the
// same operations on the remote listener.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/integration/serve_fixture.hpp"

namespace zelt::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class ConsoleExtensions : public AdminServe {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(AdminServe::SetUp());
    for (const char* name : {"ZELT_PLUGIN_TRUSTED_KEYS", "ZELT_PLUGIN_REQUIRE_SIGNED", "ZELT_PLUGIN_MARKET_URL"})
      extra_env_[name] = "";
  }
  json keys_post(const json& posted) { return admin_post("/api/plugins/trusted-keys", posted.dump()); }
  fs::path keys_file() const { return data_dir() / "ai" / "plugins" / "trusted_keys.json"; }
};

TEST_F(ConsoleExtensions, TrustedKeysAreValidatedStoredOnceAndRemovedOnlyWhenAsked) {
  const std::string stored_key(64, 'a');
  const std::string env_key(64, 'b');
  // The environment's key again in upper case, stored as well: listed once as effective.
  const std::string env_key_upper(64, 'B');
  extra_env_["ZELT_PLUGIN_TRUSTED_KEYS"] = env_key;
  ASSERT_NO_FATAL_FAILURE(start_serve());

  const auto refusal = [](const char* error) { return json{{"error", error}, {"ok", false}}; };
  const auto stored = [](std::vector<std::string> keys) { return json{{"ok", true}, {"stored", keys}}; };
  const struct {
    json posted;
    json reply;
  } cases[] = {
      {{{"action", "add"}, {"key", std::string(63, 'c')}}, refusal("hex: Odd number of digits")},
      {{{"action", "add"}, {"key", std::string(66, 'c')}}, refusal("期望 32 字节，实际 33")},
      {{{"action", "add"}, {"key", "z" + std::string(63, 'c')}}, refusal("hex: Invalid character 'z' at position 0")},
      // No action adds, as clients of the route rely on.
      {{{"key", stored_key}}, stored({stored_key})},
      {{{"action", "add"}, {"key", std::string(64, 'A')}}, stored({stored_key})},
      {{{"action", "remove"}, {"key", std::string(64, 'd')}}, stored({stored_key})},
      {{{"action", "remove"}, {"key", env_key}}, stored({stored_key})},
      {{{"action", "Remove"}, {"key", stored_key}}, refusal("action 须为 add|remove")},
      {{{"action", "add"}, {"key", env_key_upper}}, stored({stored_key, env_key_upper})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.posted.dump());
    EXPECT_EQ(keys_post(c.posted), c.reply);
  }
  const json listed = admin_get("/api/plugins/trusted-keys");
  EXPECT_EQ(listed, json({{"effective", {env_key, stored_key}},
                          {"ok", true},
                          {"path", keys_file().string()},
                          {"stored", {stored_key, env_key_upper}}}));
  EXPECT_EQ(read_all(keys_file()), json({stored_key, env_key_upper}).dump(2));

  // A refused "Remove" leaves the file as it was.
  const std::string before = read_all(keys_file());
  EXPECT_EQ(keys_post({{"action", "Remove"}, {"key", env_key_upper}}), refusal("action 须为 add|remove"));
  EXPECT_EQ(read_all(keys_file()), before);
}

TEST_F(ConsoleExtensions, TheOverviewShowsTheSettingsInForceAndWhatIsInstalled) {
  ASSERT_NO_FATAL_FAILURE(start_serve());
  const json overview = admin_get("/api/extensions");
  EXPECT_EQ(overview["plugin_settings"],
            json({{"market_url", ""}, {"require_signed", false}, {"stored_market_url", ""},
                  {"stored_require_signed", false},
                  {"trusted_keys_path", (data_dir() / "ai" / "plugins" / "trusted_keys.json").string()}}));
  EXPECT_EQ(overview["mcp_packs"], json::array());
  EXPECT_EQ(overview["workflows"], json::array());
  EXPECT_TRUE(overview["plugins"].is_array()) << overview;
  EXPECT_EQ(admin_get("/api/mcp/packs"), json({{"packs", json::array()}}));
  EXPECT_EQ(get(base_ + "/api/workflows", {{"x-auth", admin_}})->body, R"({"count":0,"workflows":[]})");

  // Stored settings, and a pack and a workflow in their folders.
  EXPECT_EQ(admin_post("/api/plugins/settings", R"({"require_signed":true,"market_url":" http://127.0.0.1:1/idx "})"),
            json({{"market_url", "http://127.0.0.1:1/idx"}, {"ok", true}, {"require_signed", true}}));
  write_file(data_dir() / "ai" / "mcp-packs" / "tools.yaml", "servers:\n  - name: files\n    command: npx\n");
  write_file(data_dir() / "ai" / "workflows" / "nightly.yaml", "id: nightly\nnodes: []\n");
  const json settings = admin_get("/api/plugins/settings");
  EXPECT_EQ(settings["require_signed"], true);
  EXPECT_EQ(settings["effective_require_signed"], true);
  const json packs = admin_get("/api/mcp/packs")["packs"];
  EXPECT_EQ(packs, json::parse(R"([{"file":"tools.yaml","path":")" + (data_dir() / "ai" / "mcp-packs" / "tools.yaml").string() +
                               R"(","servers":["files"]}])"));
  const json installed = admin_get("/api/extensions");
  EXPECT_EQ(installed["mcp_packs"], packs);
  EXPECT_EQ(installed["workflows"], json({"nightly"}));

  // The environment decides over the stored value: "no" is off, " YES " on.
  const struct {
    const char* variable;
    bool in_force;
  } cases[] = {{"no", false}, {" YES ", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variable);
    extra_env_["ZELT_PLUGIN_REQUIRE_SIGNED"] = c.variable;
    ASSERT_NO_FATAL_FAILURE(start_serve());
    const json shown = admin_get("/api/extensions")["plugin_settings"];
    EXPECT_EQ(shown["require_signed"], c.in_force) << shown;
    EXPECT_EQ(shown["stored_require_signed"], true) << shown;
  }
}

TEST_F(ConsoleExtensions, TheSyncCopiesScheduledWorkflowsAndTellsAFailedSave) {
  ASSERT_NO_FATAL_FAILURE(start_serve());
  write_file(data_dir() / "ai" / "workflows" / "build.yaml",
                           "id: build\nnodes: []\nschedule:\n  cron: \"0 9 * * *\"\n");
  const fs::path tasks = data_dir() / "ai" / "tasks.json";
  // Without the admin token the sync does not run.
  const auto refused = post_json(base_ + "/api/workflows/sync", "{}");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 401);
  EXPECT_EQ(read_all(tasks).find("wf-schedule-build"), std::string::npos);

  const json synced = json({{"message", "已同步 workflows → 定时任务"}, {"ok", true}});
  // A malformed body is not read.
  EXPECT_EQ(admin_post("/api/workflows/sync", "{not json"), synced);
  EXPECT_NE(read_all(tasks).find("wf-schedule-build"), std::string::npos);
  EXPECT_EQ(admin_post("/api/workflows/sync", ""), synced);

  // A folder where the task file should be: the save fails and says so.
  fs::remove(tasks);
  fs::create_directories(tasks);
  const json failed = admin_post("/api/workflows/sync", "");
  EXPECT_EQ(failed["ok"], false) << failed;
  EXPECT_TRUE(failed["error"].is_string() && !failed["error"].get<std::string>().empty()) << failed;
}

TEST_F(ConsoleExtensions, PairingActionsAnswerTheStoresListsOrTheirRefusal) {
  write_file(data_dir() / "ai" / "telegram_pairing.json", R"({"approved":[],"pending":[]})");
  ASSERT_NO_FATAL_FAILURE(start_serve());
  EXPECT_EQ(admin_get("/api/pairing"), json({{"approved", json::array()}, {"ok", true}, {"pending", json::array()}}));
  const auto refusal = [](const char* error) { return json{{"error", error}, {"ok", false}}; };
  const struct {
    const char* posted;
    json reply;
  } cases[] = {
      {R"({"action":"approve_all"})",
       json({{"approved", json::array()}, {"approved_count", 0}, {"ok", true}, {"pending", json::array()}})},
      {R"({"action":"approve","id":"   "})", refusal("缺少 id")},
      {R"({"action":"delete","id":"telegram:1"})", refusal("action 须为 approve|approve_all|revoke|reject")},
      // Approving a user before they ask is the store's success; rejecting or revoking a stranger fails.
      {R"({"action":"reject","id":"telegram:404"})", refusal("操作失败（id 无效或不存在）")},
      {R"({"action":"revoke","id":"telegram:404"})", refusal("操作失败（id 无效或不存在）")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.posted);
    EXPECT_EQ(admin_post("/api/pairing", c.posted), c.reply);
  }
  // A pending user written by a bot meanwhile is approved.
  write_file(data_dir() / "ai" / "telegram_pairing.json", R"({"approved":[],"pending":["telegram:7"]})");
  EXPECT_EQ(admin_post("/api/pairing", R"({"action":"approve","id":" telegram:7 "})"),
            json({{"approved", {"telegram:7"}}, {"ok", true}, {"pending", json::array()}}));
}

// Every route refuses a caller without the admin token; a body that is not JSON is refused before.
TEST_F(ConsoleExtensions, EveryRouteIsAdminLevelAndABrokenBodyIsRefusedFirst) {
  ASSERT_NO_FATAL_FAILURE(start_serve());
  for (const char* path : {"/api/extensions", "/api/plugins/market", "/api/plugins/settings", "/api/workflows",
                           "/api/mcp/packs", "/api/plugins/trusted-keys", "/api/pairing"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(get(base_ + path, {})->status, 401);
    EXPECT_EQ(get(base_ + path, {{"x-auth", admin_}})->status, 200);
  }
  for (const char* path : {"/api/plugins/install", "/api/mcp/packs/install", "/api/workflows/install",
                           "/api/plugins/settings", "/api/plugins/trusted-keys", "/api/pairing", "/api/workflows/sync"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(post_json(base_ + path, "{}")->status, 401);
    const bool reads_body = std::string_view(path) != "/api/workflows/sync";
    EXPECT_EQ(post_json(base_ + path, "{broken")->status, reads_body ? 400 : 401);
  }
  // The installers answer their refusal, never a made-up success.
  const json install = admin_post("/api/plugins/install", R"({"id":"no-such-plugin"})");
  EXPECT_EQ(install["ok"], false) << install;
  const json pack = admin_post("/api/mcp/packs/install", R"({"path":"/no/such/pack.yaml"})");
  EXPECT_EQ(pack["ok"], false) << pack;
  const json flow = admin_post("/api/workflows/install", R"({"path":"/no/such/flow.yaml"})");
  EXPECT_EQ(flow["ok"], false) << flow;
}

// The remote listener (no console password: a loopback peer passes) answers with the same
// operations as the main server.
TEST_F(ConsoleExtensions, TheRemoteListenerAnswersWithTheSameOperations) {
  const std::uint16_t remote_port = free_loopback_port();
  const json profiles = json::array({{{"id", "up"}, {"name", "Up"}, {"base_url", "http://127.0.0.1:1/v1"},
                                      {"api_key", "sk-extensions"}, {"model", "m-1"}, {"enabled", true},
                                      {"priority", 0}}});
  for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
           {"enabled", "true"}, {"api_profiles", profiles.dump()}, {"active_api_id", "up"},
           {"remote_enabled", "true"}, {"http_enabled", "true"}, {"remote_port", std::to_string(remote_port)}}) {
    const RunResult set = run({"config", "set", key, value});
    ASSERT_EQ(set.exit_code, 0) << key << ": " << set.err;
  }
  write_file(data_dir() / "ai" / "mcp-packs" / "tools.yaml", "servers:\n  - name: files\n    command: npx\n");
  ASSERT_NO_FATAL_FAILURE(start_serve());
  const std::string remote = "http://127.0.0.1:" + std::to_string(remote_port);
  ASSERT_TRUE(eventually([&] { return get(remote + "/ping", {}).has_value(); })) << "the remote listener never answered";

  for (const char* path : {"/api/mcp/packs", "/api/extensions", "/api/plugins/trusted-keys"}) {
    SCOPED_TRACE(path);
    const auto answer = get(remote + path, {});
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200) << answer->body;
    EXPECT_EQ(body(answer), admin_get(path));
  }
  const std::string key(64, 'f');
  EXPECT_EQ(body(post_json(remote + "/api/plugins/trusted-keys", json({{"action", "Remove"}, {"key", key}}).dump())),
            json({{"error", "action 须为 add|remove"}, {"ok", false}}));
  EXPECT_EQ(body(post_json(remote + "/api/plugins/trusted-keys", json({{"key", key}}).dump())),
            json({{"ok", true}, {"stored", {key}}}));
  EXPECT_EQ(admin_get("/api/plugins/trusted-keys")["stored"], json({key}));
}

}  // namespace
}  // namespace zelt::testing
