// The configuration over HTTP against the real configuration file of the test's data directory:
// the console's flat view and schema, and the administrator's full document, channel actions,
// relay status, tests and server description.
#include "agent/server/web_api/config_routes.hpp"

#include <fstream>
#include <optional>

#include <gtest/gtest.h>

#include "agent/server/web_api/web_api_server_test.hpp"
#include "agent/server/web_api/web_session.hpp"
#include "ai/config/config_file.hpp"
#include "ai/config/config_overlay.hpp"
#include "ai/config_schema/flat_settings.hpp"
#include "ai/provider/managed/managed_ai.hpp"
#include "ai/web_console/configuration.hpp"
#include "ai/web_console/console_services.hpp"
#include "base/file_bytes.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "base/testing/scoped_temp_dir.hpp"
#include "i18n/localisation.hpp"

namespace zelt::web_api {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::kFromLan;

const http::Headers kConfigAdmin = {{"x-auth", "adm"}};

// The 20 flat keys that always read "***" when set.
constexpr std::array<const char*, 20> kFlatSecretKeys = {
    "api_key",           "api_token",           "admin_password",         "telegram_bot_token",
    "wechat_agent_secret", "wechat_encoding_aes_key", "personal_wechat_bot_token", "smtp_pass",
    "imap_pass",         "perm_system_sudo_password", "automation_hook_token", "wechat_callback_token",
    "discord_bot_token", "slack_bot_token",     "slack_signing_secret",   "lark_app_secret",
    "dingtalk_webhook_token", "dingtalk_secret", "whatsapp_api_token",    "matrix_access_token"};

std::string config_bytes() {
  return base::read_file_bytes(config_store::ai_config_path()).value().value_or("<missing>");
}

// Lays `patch` over the stored configuration's file form and saves it.
void store_config(const json& patch) {
  json form = config::ai_config_to_json(config_store::load_ai_config());
  config::json_deep_merge(form, patch);
  auto config = config::ai_config_from_value(form);
  ASSERT_TRUE(config) << config.error().message << " " << form["api_profiles"].dump();
  ASSERT_TRUE(config_store::save_ai_config(*config));
}

// The file form of a new profile with these members laid over it.
json profile_form(std::string_view id, const json& members) {
  json form = config::ai_config_to_json([&] {
    config::AiConfig c;
    c.api_profiles = {config::new_api_profile(id, id)};
    return c;
  }())["api_profiles"][0];
  config::json_deep_merge(form, members);
  return form;
}

json stored_form() { return config::ai_config_to_json(config_store::load_ai_config()); }

class ConfigRoutes : public testing::WebApiServer {
 protected:
  void SetUp() override {
    tmp_ = temporary_.root();
    std::error_code ec;
    fs::remove(config_store::ai_config_path(), ec);
    web_console::update_console_services([](web_console::ConsoleServices& s) { s = {}; });
    serve(ConfigApiState{"adm", "127.0.0.1", 9999, false, false});
  }
  void TearDown() override {
    WebApiServer::TearDown();
    web_console::update_console_services([](web_console::ConsoleServices& s) { s = {}; });
    std::error_code ec;
    fs::remove(config_store::ai_config_path(), ec);
  }
  // The console's routes and the administrator's, as the server serves them.
  void serve(const ConfigApiState& config_api) {
    start(WebApiState{config_api.admin_token, "api"}, [config_api](server::Router& router, const WebApiState&) {
      router.merge(config_api_router(config_api));
    });
  }
  json flat() const { return body_of(get("/api/config", kConfigAdmin)); }
  http::HttpResponse admin_post(const std::string& path, const json& body) const { return post(path, body, kConfigAdmin); }

  testing::TemporaryHome temporary_;
  fs::path tmp_;
};

TEST_F(ConfigRoutes, TheFlatViewMasksSecretsAndKeepsThemWhenPostedBack) {
  const json empty = flat();
  for (const char* key : kFlatSecretKeys) {
    SCOPED_TRACE(key);
    EXPECT_EQ(empty.at(key), "");
  }
  EXPECT_EQ(empty["project_root"], nullptr);
  EXPECT_EQ(empty["default_workspace"], nullptr);

  json secrets = json::object();
  for (std::size_t i = 0; i < kFlatSecretKeys.size(); ++i) secrets[kFlatSecretKeys[i]] = "s3cret-" + std::to_string(i);
  const auto saved = admin_post("/api/config", secrets);
  ASSERT_EQ(body_of(saved), (json{{"ok", true}, {"hot_reload_sessions", 0}})) << saved.body;
  const json masked = flat();
  for (const char* key : kFlatSecretKeys) {
    SCOPED_TRACE(key);
    EXPECT_EQ(masked.at(key), "***");
  }
  // The masked view posted back keeps every secret.
  EXPECT_EQ(body_of(admin_post("/api/config", masked))["ok"], true);
  const json view = config_schema::admin_config_view(config_store::load_ai_config());
  for (std::size_t i = 1; i < kFlatSecretKeys.size(); ++i) {
    SCOPED_TRACE(kFlatSecretKeys[i]);
    EXPECT_EQ(view.at(kFlatSecretKeys[i]), "s3cret-" + std::to_string(i));
  }
  EXPECT_EQ(config_store::load_ai_config().api_key, "s3cret-0");
}

TEST_F(ConfigRoutes, AFlatValueOfTheWrongTypeChangesNothing) {
  ASSERT_EQ(body_of(admin_post("/api/config", {{"model_name", "m1"}}))["ok"], true);
  const std::string before = config_bytes();
  const json refused = body_of(admin_post("/api/config", {{"remote_port", "eighty"}}));
  EXPECT_EQ(refused["ok"], false);
  EXPECT_FALSE(refused["error"].get<std::string>().empty());
  EXPECT_EQ(config_bytes(), before);
  EXPECT_EQ(send(http::Method::Post, "/api/config", {{"Content-Type", "application/json"}, kConfigAdmin[0]}, "[1").status, 400);
  EXPECT_EQ(config_bytes(), before);
}

TEST_F(ConfigRoutes, TheFlatSaveTakesTheWorkspaceMembers) {
  fs::create_directories(tmp_ / "proj");
  const std::string as_sent = (tmp_ / "proj").string() + "/./";
  const std::string missing = (tmp_ / "not-there").string();
  EXPECT_EQ(body_of(admin_post("/api/config", {{"project_root", as_sent}, {"default_workspace", missing}})),
            (json{{"ok", true}, {"hot_reload_sessions", 0}}));
  auto config = config_store::load_ai_config();
  EXPECT_EQ(config.project_root, as_sent);
  EXPECT_EQ(config.default_workspace, missing);
  EXPECT_EQ(config.authorized_roots, std::vector<std::string>{(tmp_ / "proj").string()});
  EXPECT_EQ(flat()["project_root"], as_sent);

  EXPECT_EQ(body_of(admin_post("/api/config", {{"project_root", ""}, {"default_workspace", (tmp_ / "proj").string()}}))["ok"],
            true);
  config = config_store::load_ai_config();
  EXPECT_FALSE(config.project_root.has_value());
  EXPECT_EQ(config.default_workspace, (tmp_ / "proj").string());
  EXPECT_EQ(flat()["project_root"], nullptr);
}

TEST_F(ConfigRoutes, TheSchemaNeedsNoAccessAndTakesItsLanguage) {
  const struct {
    std::optional<std::string> lang;
    std::string locale;
  } cases[] = {
      {" ZH-HANS ", "zh-CN"},
      {"zh-hk", "zh-TW"},
      {"EN-gb", "en-US"},
      {"fr", "fr"},
      {"not a tag!", i18n::current_locale().text()},
      {"  ", i18n::current_locale().text()},
      {std::nullopt, i18n::current_locale().text()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lang.value_or("<none>"));
    EXPECT_EQ(web_console::schema_locale(c.lang).text(), c.locale);
  }
  const auto answered = get("/api/config/schema?lang=%20ZH-HANS%20", {kFromLan});
  EXPECT_EQ(answered.status, 200);
  EXPECT_EQ(body_of(answered), json::parse(web_console::config_schema_json("zh-CN")));
  EXPECT_EQ(get("/api/config/schema?lang=a&lang=b", {kFromLan}).status, 400);
}

TEST_F(ConfigRoutes, ReloadAsksForItsKind) {
  // Nothing installed: the console's own reload, here of the (absent) tool plugins.
  EXPECT_EQ(body_of(admin_post("/api/reload", json{{"kind", "tools"}})),
            (json{{"ok", true}, {"message", "已加载 0 个工具插件。"}}));
  std::vector<std::string> kinds;
  web_console::update_console_services([&kinds](web_console::ConsoleServices& s) {
    s.reload_runtime_catalogs = [&kinds](std::string_view kind) -> Result<std::string> {
      kinds.emplace_back(kind);
      return R"({"ok":true,"message":"reloaded"})";
    };
  });
  for (const json& body : {json::object(), json{{"kind", 5}}, json{{"kind", "tools"}}})
    EXPECT_EQ(body_of(admin_post("/api/reload", body)), (json{{"ok", true}, {"message", "reloaded"}}));
  EXPECT_EQ(kinds, (std::vector<std::string>{"all", "all", "tools"}));
}

TEST_F(ConfigRoutes, TheFullDocumentMasksEverySecretAndKeepsThemOnTheWayBack) {
  store_config({{"api_key", "top-key"},
                {"api_profiles",
                 {profile_form("p1", {{"base_url", "http://127.0.0.1:1/v1"}, {"api_key", "profile-key"}, {"model", "m"}}),
                  profile_form("p2", {{"base_url", "http://127.0.0.1:2/v1"}, {"api_key", ""}, {"model", "m"}})}},
                {"active_api_id", "p1"},
                {"api_providers", {{{"id", "prov"}, {"name", "Prov"}, {"base_url", "http://127.0.0.1:3/v1"},
                                    {"api_key", "provider-key"}}}},
                {"telegram_bot_token", "tg-token"},
                {"smtp_pass", "smtp-pw"},
                {"imap_pass", "imap-pw"},
                {"permissions", {{"system", {{"sudo_password", "sudo-pw"}}}}},
                {"automation_hook", {{"token", "hook-token"}}},
                {"web_search", {{"brave_api_key", "brave-key"}, {"google_cx", "engine-cx"}}}});
  const json before = stored_form();
  const auto got = get("/api/config/full", kConfigAdmin);
  ASSERT_EQ(got.status, 200);
  const json document = body_of(got);
  EXPECT_EQ(document["api_key"], "***");
  EXPECT_EQ(document["api_profiles"][0]["api_key"], "***");
  EXPECT_EQ(document["api_profiles"][1]["api_key"], "");
  EXPECT_EQ(document["api_providers"][0]["api_key"], "***");
  EXPECT_EQ(document["telegram_bot_token"], "***");
  EXPECT_EQ(document["smtp_pass"], "***");
  EXPECT_EQ(document["imap_pass"], "***");
  EXPECT_EQ(document["permissions"]["system"]["sudo_password"], "***");
  EXPECT_EQ(document["automation_hook"]["token"], "***");
  EXPECT_EQ(document["web_search"]["brave_api_key"], "***");
  // The engine identifier is shown; an absent light-mode snapshot is named as null.
  EXPECT_EQ(document["web_search"]["google_cx"], "engine-cx");
  ASSERT_TRUE(document.contains("light_mode_snapshot"));
  EXPECT_TRUE(document["light_mode_snapshot"].is_null());
  EXPECT_EQ(document["managed_ai"]["active"], false);
  EXPECT_EQ(got.body.find("-key"), std::string::npos);
  EXPECT_EQ(got.body.find("-pw"), std::string::npos);

  const auto saved = admin_post("/api/config/full", document);
  EXPECT_EQ(saved.status, 200) << saved.body;
  EXPECT_EQ(body_of(saved)["ok"], true);
  const json after = stored_form();
  for (const char* pointer : {"/api_key", "/api_profiles/0/api_key", "/api_profiles/1/api_key",
                              "/api_providers/0/api_key", "/telegram_bot_token", "/smtp_pass", "/imap_pass",
                              "/permissions/system/sudo_password", "/automation_hook/token",
                              "/web_search/brave_api_key", "/web_search/google_cx"}) {
    SCOPED_TRACE(pointer);
    EXPECT_EQ(after.at(json::json_pointer(pointer)), before.at(json::json_pointer(pointer)));
  }
  EXPECT_FALSE(after.contains("light_mode_snapshot"));
}

TEST_F(ConfigRoutes, AnActiveManagedProfileIsDescribedNotListed) {
  store_config({{"api_profiles",
                 {profile_form(provider::kManagedProfileId,
                               {{"base_url", "http://127.0.0.1:1/v1"}, {"api_key", "zmt_x"}, {"model", "auto"}}),
                  profile_form("own", {{"base_url", "http://127.0.0.1:2/v1"}, {"model", "m"}})}},
                {"active_api_id", std::string(provider::kManagedProfileId)}});
  const json document = body_of(get("/api/config/full", kConfigAdmin));
  EXPECT_EQ(document["managed_ai"], (json{{"active", true}, {"enabled", true}, {"model", "auto"}}));
  EXPECT_EQ(document["active_api_id"], "");
  for (const json& profile : document["api_profiles"]) EXPECT_NE(profile["id"], provider::kManagedProfileId);
}

TEST_F(ConfigRoutes, AFullBodyThatIsNoDocumentChangesNothing) {
  store_config({{"model", "kept"}});
  const std::string before = config_bytes();
  for (const char* body : {"[]", "\"x\"", "null"}) {
    SCOPED_TRACE(body);
    const auto r = send(http::Method::Post, "/api/config/full", {{"Content-Type", "application/json"}, kConfigAdmin[0]}, body);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(body_of(r), (json{{"ok", false}, {"error", "项目配置合并后无法反序列化为 AiConfig"}}));
    EXPECT_EQ(config_bytes(), before);
  }
  EXPECT_EQ(web_console::save_config_full_json("{"), R"({"error":"EOF while parsing an object at line 1 column 1","ok":false})");
}

TEST_F(ConfigRoutes, SwitchingTheAiOffInitialisesAndStartsNoChannel) {
  int started = 0;
  web_console::update_console_services([&started](web_console::ConsoleServices& s) {
    s.start_remote_channels = [&started](const config::AiConfig&, const web_console::RemoteChannelStart&) {
      ++started;
      return std::string("started");
    };
  });
  const auto r = admin_post("/api/config/full", {{"enabled", false}});
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(body_of(r), (json{{"ok", true},
                              {"channels", {{"message", "AI is disabled; enable it on the Model page before starting channels"}}}}));
  const auto config = config_store::load_ai_config();
  EXPECT_FALSE(config.enabled);
  EXPECT_TRUE(config.initialized);
  EXPECT_EQ(started, 0);

  // With the AI on, the channel start's summary is the message; the port is the server's.
  web_console::update_console_services([](web_console::ConsoleServices& s) {
    s.start_remote_channels = [](const config::AiConfig&, const web_console::RemoteChannelStart& start) {
      return "port " + std::to_string(start.port) + (start.require_ai_enabled ? " ai" : "");
    };
  });
  EXPECT_EQ(body_of(admin_post("/api/config/full", {{"enabled", true}}))["channels"]["message"], "port 9999 ai");
  EXPECT_EQ(body_of(admin_post("/api/channels/reload", json::object())), (json{{"ok", true}, {"message", "port 9999 ai"}}));
}

TEST_F(ConfigRoutes, AFailedSaveIs500WithTheSaversText) {
  store_config({{"model", "kept"}});
  const std::string before = config_bytes();
  // The saver's write fails on the file-size limit.
  const http::HttpResponse r =
      testing::with_file_size_limit(512, [&] { return admin_post("/api/config/full", {{"model", "changed"}}); });
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(body_of(r)["ok"], false);
  EXPECT_NE(body_of(r)["error"].get<std::string>().find("File too large"), std::string::npos) << r.body;
  EXPECT_EQ(config_bytes(), before);
}

TEST_F(ConfigRoutes, ChannelActions) {
  const auto untyped = send(http::Method::Post, "/api/channels/action", {{"Content-Type", "application/json"}, kFromLan},
                            R"({"params":{}})");
  EXPECT_EQ(untyped.status, 422);
  EXPECT_EQ(untyped.body, "Failed to deserialize the JSON body into the target type: missing field `id` at line 1 column 13");

  web_console::update_console_services([](web_console::ConsoleServices& s) {
    s.run_channel_action = [](std::string_view id, const json& params) -> std::expected<json, std::string> {
      if (id == "pairing_reject") throw std::runtime_error("boom");
      if (id == "pairing_revoke") return std::unexpected(std::string("no such pairing"));
      return json{{"id", id}, {"params", params}, {"b", 1}, {"a", 2}};
    };
  });
  const struct {
    json body;
    int status;
    json reply;
  } cases[] = {
      {{{"id", "X"}}, 400, {{"ok", false}, {"error", "未知频道动作: X"}}},
      {{{"id", "PAIRING_PENDING"}}, 400, {{"ok", false}, {"error", "未知频道动作: PAIRING_PENDING"}}},
      {{{"id", "qr_fetch"}}, 403, {{"ok", false}, {"error", "该动作仅供桌面进程内使用"}}},
      {{{"id", "qr_poll"}, {"params", {{"qrcode", "q"}}}}, 403, {{"ok", false}, {"error", "该动作仅供桌面进程内使用"}}},
      {{{"id", "pairing_approve"}}, 400, {{"ok", false}, {"error", "动作参数缺少 `code`"}}},
      {{{"id", "pairing_approve"}, {"params", {{"code", "  "}}}}, 400, {{"ok", false}, {"error", "动作参数缺少 `code`"}}},
      {{{"id", "pairing_reject"}, {"params", {{"code", "c"}}}}, 500, {{"ok", false}, {"error", "action task 失败: boom"}}},
      {{{"id", "pairing_revoke"}, {"params", {{"code", "c"}}}}, 400, {{"ok", false}, {"error", "no such pairing"}}},
      {{{"id", "pairing_pending"}}, 200,
       {{"ok", true}, {"result", {{"a", 2}, {"b", 1}, {"id", "pairing_pending"}, {"params", nullptr}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.dump());
    const auto r = admin_post("/api/channels/action", c.body);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(body_of(r), c.reply);
    // The listener's form answers the same failures and results as 200 replies.
    json listener = c.reply;
    if (!c.body.contains("params") && c.status == 200) listener["result"]["params"] = json::object();
    EXPECT_EQ(json::parse(web_console::channel_action_json(c.body.dump())), listener);
  }
  EXPECT_EQ(web_console::channel_action_json("{}"), R"({"error":"未知频道动作: ","ok":false})");
  EXPECT_EQ(web_console::channel_action_json("x"), R"({"error":"expected value at line 1 column 1","ok":false})");
  EXPECT_EQ(admin_post("/api/channels/action", {{"id", "channels_reload"}}).body,
            R"({"ok":true,"result":{"a":2,"b":1,"id":"channels_reload","params":null}})");
}

TEST_F(ConfigRoutes, RelayStatus) {
  const auto status = [this](const std::optional<std::string>& variable) {
    zelt::testing::ScopedEnv env(kRelayStatusFileEnv, variable);
    return get("/api/relay/status", kConfigAdmin);
  };
  const std::string unset = R"({"error":"ZELT_AGENT_RELAY_STATUS_FILE is not configured","ok":false})";
  EXPECT_EQ(status(std::nullopt).status, 404);
  EXPECT_EQ(status(std::nullopt).body, unset);
  EXPECT_EQ(status("   ").body, unset);
  const auto folder = status(tmp_.string());
  EXPECT_EQ(folder.status, 502);
  EXPECT_EQ(folder.body, R"({"error":"relay 状态路径不是普通文件","ok":false})");
  EXPECT_EQ(status((tmp_ / "none.json").string()).body,
            R"({"error":"读取 relay 状态文件失败: No such file or directory","ok":false})");

  const fs::path file = tmp_ / "relay.json";
  const auto write = [&file](const std::string& text) { std::ofstream(file, std::ios::binary) << text; };
  write(R"({"b":{"y":1,"x":2},"a":true})");
  const auto sorted = status(" " + file.string() + " ");
  EXPECT_EQ(sorted.status, 200);
  EXPECT_EQ(sorted.body.find(R"("status":{"a":true,"b":{"x":2,"y":1}})"), sorted.body.find("\"status\""));
  write("null");
  EXPECT_EQ(body_of(status(file.string()))["status"], nullptr);
  write("{");
  EXPECT_EQ(status(file.string()).body, R"({"error":"解析 relay 状态失败: EOF while parsing an object at line 1 column 1","ok":false})");

  // Exactly the limit is read; one byte more is refused unread.
  write("\"" + std::string(kRelayStatusLimit - 2, 'a') + "\"");
  EXPECT_EQ(status(file.string()).status, 200);
  write("\"" + std::string(kRelayStatusLimit - 1, 'a') + "\"");
  EXPECT_EQ(status(file.string()).body,
            R"({"error":"relay 状态文件 1048577 字节，超过上限 1048576","ok":false})");

  // The age, from an injected clock; a modification time in the future is age 0.
  write("{}");
  const auto mtime = fs::last_write_time(file);
  const auto modified = std::chrono::file_clock::to_sys(mtime);
  EXPECT_EQ(read_relay_status_file(file, modified + std::chrono::milliseconds(61500))->age_secs, 61u);
  EXPECT_EQ(read_relay_status_file(file, modified - std::chrono::hours(1))->age_secs, 0u);
  const fs::path link = tmp_ / "relay-link.json";
  fs::create_symlink(file, link);
  EXPECT_TRUE(read_relay_status_file(link, modified).has_value());
}

TEST_F(ConfigRoutes, TheModelTestAndTheEmailTest) {
  EXPECT_EQ(body_of(admin_post("/api/test", json::object())), (json{{"ok", false}, {"error", "无可用 API"}}));

  http::testing::ScriptedHttpServer model;
  const json answer = {{"choices", {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", "OK"}}}, {"finish_reason", "stop"}}}},
                       {"usage", {{"prompt_tokens", 3}, {"completion_tokens", 2}, {"total_tokens", 5}}}};
  for (int i = 0; i < 4; ++i) model.push(http::testing::ScriptedResponse::json(200, answer.dump()));
  store_config({{"api_profiles",
                 {profile_form("t", {{"base_url", model.url("/v1")}, {"api_key", "sk-t"}, {"model", "gpt-4o-mini"}})}},
                {"active_api_id", "t"}});
  const json tested = body_of(admin_post("/api/test", json::object()));
  EXPECT_EQ(tested["ok"], true) << tested.dump();
  EXPECT_TRUE(tested["message"].is_string());
  EXPECT_EQ(tested["usage"], (json{{"completion_tokens", 2}, {"prompt_tokens", 3}, {"total_tokens", 5}}));

  EXPECT_EQ(body_of(admin_post("/api/test/email", json::object())),
            (json{{"ok", true}, {"message", web_console::kEmailTestNotInBuild}}));
  web_console::update_console_services([](web_console::ConsoleServices& s) {
    s.test_email_connection = [](const config::AiConfig&) { return std::string("SMTP ok; IMAP ok"); };
  });
  EXPECT_EQ(body_of(admin_post("/api/test/email", json::object())), (json{{"ok", true}, {"message", "SMTP ok; IMAP ok"}}));
}

TEST_F(ConfigRoutes, TheServerDescribesItself) {
  const json info = body_of(get("/api/info", kConfigAdmin));
  EXPECT_EQ(info["http_base"], "http://127.0.0.1:9999");
  EXPECT_EQ(info["service"], "zelt-agent");
  EXPECT_EQ(info["status"], "ok");
  EXPECT_EQ(info["config_path"], config_store::config_json_path().string());
  EXPECT_FALSE(info["version"].get<std::string>().empty());
  // What the program can serve, the same nine on a plain server and on one with TLS.
  const json nine = {"health",     "websocket",       "chat", "tools", "config-api",
                     "memory-api", "remote-channels", "tls",  "mtls"};
  EXPECT_EQ(info["capabilities"], nine);
  // The real scheme, host and port.
  serve(ConfigApiState{"adm", "::1", 8443, true, true});
  const json tls = body_of(get("/api/info", kConfigAdmin));
  EXPECT_EQ(tls["http_base"], "https://[::1]:8443");
  EXPECT_EQ(tls["capabilities"], nine);
}

}  // namespace
}  // namespace zelt::web_api
