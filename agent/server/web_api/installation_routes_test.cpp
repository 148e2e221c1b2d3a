// The managed model choice and the key generation over HTTP, against the real configuration,
// state and key files of the test's data directory and a scripted managed model service.
#include "agent/server/web_api/installation_routes.hpp"

#include <algorithm>
#include <fstream>

#include <gtest/gtest.h>

#include "agent/server/web_api/web_api_server_test.hpp"
#include "ai/config_store/config_store.hpp"
#include "ai/provider/managed/managed_ai.hpp"
#include "ai/web_console/console_services.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "base/paths.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::web_api {
namespace {

namespace fs = std::filesystem;
using http::testing::ScriptedResponse;
using nlohmann::json;

const http::Headers kInstallAdmin = {{"x-auth", "adm"}};

class InstallationRoutes : public testing::WebApiServer {
 protected:
  void SetUp() override {
    fs::remove_all(core::keys_dir());
    fs::remove(state_path());
    start(WebApiState{"adm", "api"});
  }
  void TearDown() override {
    WebApiServer::TearDown();
    fs::remove_all(core::keys_dir());
    fs::remove(state_path());
  }
  static fs::path state_path() { return base::data_dir() / "ai" / "managed_ai.json"; }
  static void write_state(const std::string& text) {
    fs::create_directories(state_path().parent_path());
    std::ofstream(state_path()) << text;
  }

  http::testing::ScriptedHttpServer service;
  zelt::testing::ScopedEnv service_url{provider::kManagedAiBaseUrlEnv, service.url("/v1")};
};

TEST_F(InstallationRoutes, TheModelListPutsAutoFirstAndPassesServiceErrorsOn) {
  write_state(R"({"terminal_id":"t1","token":"zmt_t"})");
  service.push(ScriptedResponse::json(200, R"({"data":[{"id":"m1","name":"One","x_zelt_points_per_1m":7},{"id":"m2"}]})"));
  const auto listed = get("/api/managed/models", kInstallAdmin);
  EXPECT_EQ(listed.status, 200);
  EXPECT_EQ(listed.body,
            R"({"models":[{"id":"auto","name":"","points_per_1m":null},{"id":"m1","name":"One","points_per_1m":7},)"
            R"({"id":"m2","name":"m2","points_per_1m":null}],"ok":true})");
  EXPECT_EQ(service.requests().at(0).header("Authorization"), "Bearer zmt_t");

  service.push(ScriptedResponse::json(503, "{}"));
  EXPECT_EQ(body_of(get("/api/managed/models", kInstallAdmin)),
            (json{{"ok", false}, {"error", "模型列表请求失败: HTTP 503 Service Unavailable"}}));
  EXPECT_EQ(get("/api/managed/models", {testing::kFromLan}).status, 401);
  EXPECT_EQ(service.requests().size(), 2u);
}

TEST_F(InstallationRoutes, ChoosingTheModelTrimsItStoresItAndReloadsTheConfiguration) {
  std::vector<std::string> reloaded;
  web_console::update_console_services([&](web_console::ConsoleServices& s) {
    s.reload_runtime_catalogs = [&](std::string_view kind) -> Result<std::string> {
      reloaded.emplace_back(kind);
      return std::string("ok");
    };
  });
  const struct {
    std::string body;
  } refused[] = {{R"({"model":7})"}, {R"("m1")"}, {R"({"model":" \t "})"}, {"[]"}};
  for (const auto& c : refused) {
    SCOPED_TRACE(c.body);
    const auto r = send(http::Method::Post, "/api/managed/model", {{"Content-Type", "application/json"}, kInstallAdmin[0]}, c.body);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, R"({"error":"model is required","ok":false})");
  }
  // Without a token the service's own refusal is passed on, and nothing is reloaded.
  EXPECT_EQ(body_of(post("/api/managed/model", {{"model", "m1"}}, kInstallAdmin)),
            (json{{"ok", false}, {"error", "请先启用托管额度（尚无 zmt_ 令牌）"}}));
  EXPECT_TRUE(reloaded.empty());

  write_state(R"({"terminal_id":"t1","token":"zmt_t"})");
  EXPECT_EQ(post("/api/managed/model", {{"model", " m1 "}}, kInstallAdmin).body, R"({"model":"m1","ok":true})");
  EXPECT_EQ(reloaded, std::vector<std::string>{"config"});
  const auto managed = provider::ManagedAi(provider::default_managed_ai_options());
  EXPECT_EQ(managed.load_managed_state().model, "m1");
  const auto config = config_store::load_ai_config();
  const auto profile = std::find_if(config.api_profiles.begin(), config.api_profiles.end(),
                                    [](const auto& p) { return p.id == provider::kManagedProfileId; });
  ASSERT_NE(profile, config.api_profiles.end());
  EXPECT_EQ(profile->model, "m1");
  EXPECT_TRUE(service.requests().empty());
  web_console::update_console_services([](web_console::ConsoleServices& s) { s.reload_runtime_catalogs = {}; });
}

TEST_F(InstallationRoutes, AnEmptyBodyWritesTokensAndCertificatesIntoTheKeysFolder) {
  const auto r = post("/api/keys/generate", json::object(), kInstallAdmin);
  ASSERT_EQ(r.status, 200) << r.body;
  const json reply = body_of(r);
  const fs::path dir = core::keys_dir();
  EXPECT_EQ(reply.size(), 10u);
  EXPECT_EQ(reply["ok"], true);
  EXPECT_EQ(reply["dir"], dir.string());
  EXPECT_EQ(reply["tokens_env"], (dir / "tokens.env").string());
  EXPECT_EQ(reply["server_cert"], (dir / "server.pem").string());
  EXPECT_EQ(reply["server_key"], (dir / "server.key").string());
  for (const char* absent : {"client_ca", "client_cert", "client_key"}) EXPECT_TRUE(reply[absent].is_null()) << absent;
  const auto tokens = core::read_tokens_env();
  EXPECT_EQ(reply["api_token"], tokens.api_token);
  EXPECT_EQ(reply["admin_token"], tokens.admin_token);
  EXPECT_EQ(tokens.api_token.size(), 43u);
  EXPECT_TRUE(fs::exists(dir / "server.pem"));

  // A second run without `force` stops at the existing token file.
  const auto again = post("/api/keys/generate", json::object(), kInstallAdmin);
  EXPECT_EQ(again.status, 400);
  EXPECT_EQ(body_of(again)["error"], "Token 文件已存在：" + (dir / "tokens.env").string() + "（--force 覆盖）");
}

TEST_F(InstallationRoutes, KeyGenerationRefusals) {
  const auto both = post("/api/keys/generate", {{"tokens_only", true}, {"tls_only", true}}, kInstallAdmin);
  EXPECT_EQ(both.status, 400);
  EXPECT_EQ(both.body, R"({"error":"请至少生成 Token 或 TLS 证书（默认两者都生成）","ok":false})");
  // The framework reads the body record before the access check.
  const auto untyped = post("/api/keys/generate", {{"hosts", "localhost"}}, {testing::kFromLan});
  EXPECT_EQ(untyped.status, 422);
  EXPECT_EQ(post("/api/keys/generate", json::object(), {testing::kFromLan}).status, 401);
  // A folder outside the data directory is refused, `..` included, and nothing is written there.
  zelt::testing::ScopedTempDir outside;
  for (const std::string& dir : {outside.path().string(), (base::data_dir() / ".." / "elsewhere").string()}) {
    SCOPED_TRACE(dir);
    const auto r = post("/api/keys/generate", {{"dir", dir}, {"force", true}}, kInstallAdmin);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, R"({"error":"dir must be a folder inside the data directory","ok":false})");
  }
  EXPECT_TRUE(fs::is_empty(outside.path()));
  const auto inside = post("/api/keys/generate", {{"dir", (base::data_dir() / "other-keys").string()}, {"tokens_only", true}}, kInstallAdmin);
  EXPECT_EQ(inside.status, 200);
  EXPECT_TRUE(fs::exists(base::data_dir() / "other-keys" / "tokens.env"));
  fs::remove_all(base::data_dir() / "other-keys");
}

TEST(KeysGenerateOptions, HostsAreSortedWithoutDuplicatesAndTheSwitchesMap) {
  core::KeysGenerateBody body;
  body.hosts = {"localhost", "box.lan", "localhost"};
  body.tls_only = true;
  body.mtls = true;
  const auto options = keys_generate_options(body);
  EXPECT_EQ(options.hosts, (std::vector<std::string>{"box.lan", "localhost"}));
  EXPECT_EQ(options.dir, core::keys_dir());
  EXPECT_FALSE(options.tokens);
  EXPECT_TRUE(options.tls && options.mtls);
  EXPECT_EQ(keys_generate_options({}).hosts, (std::vector<std::string>{"127.0.0.1", "localhost"}));
}

TEST(GeneratedKeysJson, APathThatIsNotUtf8IsAnErrorNotACrash) {
  core::GeneratedKeys keys;
  keys.dir = "/data/\xff";
  keys.tokens_env = keys.dir / "tokens.env";
  EXPECT_EQ(generated_keys_json(keys), std::unexpected(std::string("path contains invalid UTF-8 characters")));
}

}  // namespace
}  // namespace zelt::web_api
