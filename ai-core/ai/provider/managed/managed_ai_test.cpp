#include "ai/provider/managed/managed_ai.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "ai/provider/provider_log.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "base/testing/scoped_temp_dir.hpp"
#include "base/testing/file_text.hpp"

namespace zelt::provider {
namespace {
using zelt::testing::read_file;

using http::testing::ScriptedHttpServer;
using http::testing::ScriptedResponse;
using nlohmann::json;

constexpr std::int64_t kT = 1'760'000'000;

config::ApiProfile usable_profile(std::string id) {
  config::ApiProfile p = config::new_api_profile(id, id);
  p.base_url = "https://api.example.test/v1";
  p.api_key = "sk-own";
  p.model = "own-model";
  return p;
}

class ManagedAiTest : public ::testing::Test {
 protected:
  ManagedAiTest() {
    ::setenv("ZELT_ALLOW_MANAGED_AI", "0", 1);  // any value allows, even 0
    ::unsetenv("ZELT_DISABLE_MANAGED_AI");
    cfg.api_profiles = {config::new_api_profile("primary", "主 API")};
    cfg.active_api_id = "primary";
  }
  ~ManagedAiTest() override {
    ::unsetenv("ZELT_ALLOW_MANAGED_AI");
    ::unsetenv("ZELT_DISABLE_MANAGED_AI");
  }

  ManagedAi service() {
    ManagedAiOptions o;
    o.base_url = server.url("/v1/");
    o.state_path = dir.path() / "ai" / "managed_ai.json";
    o.now = [this] { return now; };
    o.new_terminal_id = [this] { return fmt::format("{:032x}", ++ids); };
    o.os = "linux";
    o.proxy.mode = http::ProxyMode::None;  // the loopback server, whatever the environment says
    o.save_config = [this](const config::AiConfig& c) -> Result<void> {
      saved = c;
      if (save_error) return std::unexpected(Error(*save_error));
      return {};
    };
    return ManagedAi(o);
  }
  std::filesystem::path state_path() const { return dir.path() / "ai" / "managed_ai.json"; }
  void write_state(const std::string& text) {
    std::filesystem::create_directories(state_path().parent_path());
    std::ofstream(state_path()) << text;
  }
  void push_registration(const std::string& token = "zmt_token1", const std::string& models = R"({"data":[]})") {
    server.push(ScriptedResponse::json(200, json{{"token", token}}.dump()));
    server.push(ScriptedResponse::json(200, models));
  }

  zelt::testing::ScopedTempDir dir;
  ScriptedHttpServer server;
  config::AiConfig cfg;
  std::uint64_t now = kT;
  int ids = 0;
  std::optional<config::AiConfig> saved;
  std::optional<std::string> save_error;
  ScopedLogCapture log;
};

TEST_F(ManagedAiTest, RegistersWritesTheStateAndInstallsTheManagedProfile) {
  push_registration(" zmt_token1 ", R"({"data":[{"id":"m1"},{"id":"auto"},{"id":"m2"}]})");
  const auto result = service().ensure_managed_ai_profile(cfg, true);
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(*result, ManagedProfileStatus::Ready);

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/v1/terminals/anonymous");
  EXPECT_EQ(requests[0].body, R"({"arch":"x86_64","os":"linux","terminal_id":"00000000000000000000000000000001"})");
  EXPECT_FALSE(requests[0].header("Authorization"));
  EXPECT_EQ(requests[1].target, "/v1/models");
  EXPECT_EQ(requests[1].header("Authorization"), "Bearer zmt_token1");

  EXPECT_EQ(read_file(state_path()),
            "{\n  \"enabled\": true,\n  \"terminal_id\": \"00000000000000000000000000000001\",\n"
            "  \"token\": \"zmt_token1\",\n  \"model\": \"auto\",\n  \"model_points\": {},\n  \"language\": null,\n"
            "  \"last_attempt_at\": 1760000000,\n  \"last_error\": null\n}");
  struct stat st {};
  ASSERT_EQ(::stat(state_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600);

  ASSERT_EQ(cfg.api_profiles.size(), 2u);
  const config::ApiProfile& managed = cfg.api_profiles.back();
  EXPECT_EQ(managed.id, kManagedProfileId);
  EXPECT_EQ(managed.provider_id, std::string(kManagedProfileId));
  EXPECT_EQ(managed.base_url, server.url("/v1"));
  EXPECT_EQ(managed.api_key, "zmt_token1");
  EXPECT_EQ(managed.model, "auto");
  EXPECT_EQ(cfg.active_api_id, kManagedProfileId);  // the only usable profile
  EXPECT_TRUE(cfg.enabled && cfg.initialized);
  EXPECT_EQ(log.messages(kLogManaged), std::vector<std::string>{"托管额度已就绪 terminal=00000000 model=auto"});
  for (const auto& line : log.lines()) EXPECT_EQ(line.message.find("zmt_token1"), std::string::npos);

  // A second start reuses the stored token without a request.
  config::AiConfig again;
  EXPECT_EQ(service().ensure_managed_ai_profile(again, true), ManagedProfileStatus::Ready);
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(ManagedAiTest, ConflictIsRetriedOnceWithANewIdAndTheFirstModelIsTaken) {
  server.push(ScriptedResponse::json(409, R"({"error":"terminal exists"})"));
  push_registration("zmt_t", R"({"data":[{"id":"m1"},{"id":"m2"}]})");
  EXPECT_EQ(service().ensure_managed_ai_profile(cfg, true), ManagedProfileStatus::Ready);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_NE(requests[0].body, requests[1].body);
  const auto state = service().load_managed_state();
  EXPECT_EQ(state.terminal_id, "00000000000000000000000000000002");
  EXPECT_EQ(state.model, "m1");
}

TEST_F(ManagedAiTest, FailedRegistrationBacksOffForAnHourAndKeepsTheUsersProfiles) {
  cfg.api_profiles = {usable_profile("own")};
  cfg.active_api_id = "own";
  server.push(ScriptedResponse::json(500, "boom"));
  const std::string error = "注册托管终端失败: HTTP 500 Internal Server Error boom";
  EXPECT_EQ(service().ensure_managed_ai_profile(cfg, true), std::unexpected(error));
  EXPECT_EQ(cfg.api_profiles.size(), 1u);
  EXPECT_EQ(log.messages(kLogManaged), std::vector<std::string>{"托管额度暂不可用（将回退到用户自备 API）: " + error});
  auto state = service().load_managed_state();
  EXPECT_EQ(state.last_error, error);
  EXPECT_EQ(state.last_attempt_at, kT);

  now = kT + 3599;
  EXPECT_EQ(service().ensure_managed_ai_profile(cfg, true), std::unexpected(error));
  EXPECT_EQ(server.requests().size(), 1u);

  now = kT + 3600;
  push_registration();
  EXPECT_EQ(service().ensure_managed_ai_profile(cfg, true), ManagedProfileStatus::Ready);
  EXPECT_EQ(server.requests().size(), 3u);
  EXPECT_EQ(cfg.active_api_id, "own");  // another usable profile stays active
  EXPECT_EQ(service().load_managed_state().last_error, std::nullopt);
}

TEST_F(ManagedAiTest, AnAttemptTimeBelowOneCountsAsNeverTried) {
  // A recorded error blocks a new attempt for an hour after a real attempt time only.
  write_state(R"({"last_error":"old","last_attempt_at":-5})");
  push_registration();
  EXPECT_EQ(service().ensure_managed_ai_profile(cfg, true), ManagedProfileStatus::Ready);
  EXPECT_EQ(service().load_managed_state().last_attempt_at, kT);
  // Empty texts are kept as null, so the file never holds "" for an absent value.
  auto state = service().load_managed_state();
  state.language = "";
  state.last_error = "";
  service().save_managed_state(state);
  const std::string text = zelt::testing::read_file(state_path());
  EXPECT_NE(text.find("\"language\": null"), std::string::npos) << text;
  EXPECT_NE(text.find("\"last_error\": null"), std::string::npos) << text;
}

TEST_F(ManagedAiTest, RegistrationReplyErrors) {
  const struct {
    ScriptedResponse reply;
    std::string error_start;
  } cases[] = {
      {ScriptedResponse::json(200, R"({"token":"abc_123"})"), "托管终端响应缺少 zmt_ 令牌"},
      {ScriptedResponse::json(200, R"({"token":"zm"})"), "托管终端响应缺少 zmt_ 令牌"},
      {ScriptedResponse::json(200, R"({"id":1})"), "托管终端响应缺少 zmt_ 令牌"},
      {ScriptedResponse::text(200, "not json"), "解析托管终端响应失败: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error_start);
    std::filesystem::remove(state_path());
    server.push(c.reply);
    const auto result = service().ensure_managed_ai_profile(cfg, true);
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().starts_with(c.error_start)) << result.error();
    const auto state = service().load_managed_state();
    EXPECT_EQ(state.token, std::nullopt);
    EXPECT_EQ(state.terminal_id, std::nullopt);
    EXPECT_EQ(state.last_error, result.error());
    EXPECT_EQ(state.last_attempt_at, kT);
  }
}

TEST_F(ManagedAiTest, SwitchesAndWhenNoRequestIsSent) {
  // Without registration allowed by this call.
  EXPECT_EQ(service().ensure_managed_ai_profile(cfg, false), ManagedProfileStatus::Unregistered);
  // An isolated data directory without the allow switch.
  ::unsetenv("ZELT_ALLOW_MANAGED_AI");
  EXPECT_EQ(service().ensure_managed_ai_profile(cfg, true),
            std::unexpected(
                std::string("隔离数据目录（ZELT_DATA_DIR）：已跳过托管额度注册；联调请设 ZELT_ALLOW_MANAGED_AI=1")));
  EXPECT_FALSE(std::filesystem::exists(state_path()));
  // Switched off by the environment, even to the empty value.
  ::setenv("ZELT_DISABLE_MANAGED_AI", "", 1);
  install_managed_profile(cfg, "zmt_x", "auto", "https://x");
  EXPECT_EQ(service().ensure_managed_ai_profile(cfg, true), ManagedProfileStatus::Removed);
  EXPECT_EQ(cfg.api_profiles.size(), 1u);
  EXPECT_TRUE(cfg.api_providers.empty());
  EXPECT_FALSE(start_managed_ai_worker("1.0"));
  EXPECT_EQ(service().ensure_managed_terminal(),
            std::unexpected(std::string("托管额度已被 ZELT_DISABLE_MANAGED_AI 关闭")));
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(ManagedAiTest, UnparsableStateFailsClosedAndIsKeptAside) {
  write_state(R"({"enabled": false, "token": "zmt_keep"} trailing)");
  const auto state = service().load_managed_state();
  EXPECT_FALSE(state.enabled);
  EXPECT_TRUE(std::filesystem::exists(state_path().string() + ".corrupt.bak"));
  ASSERT_EQ(log.messages(kLogManaged).size(), 1u);
  EXPECT_TRUE(log.messages(kLogManaged)[0].starts_with("托管状态文件解析失败（按关闭处理）: "));
  install_managed_profile(cfg, "zmt_x", "auto", "https://x");
  EXPECT_EQ(service().ensure_managed_ai_profile(cfg, true), ManagedProfileStatus::Removed);
  EXPECT_TRUE(server.requests().empty());

  write_state(R"({"enabled": "yes"})");
  EXPECT_FALSE(service().load_managed_state().enabled);
  write_state("{}");
  EXPECT_EQ(service().load_managed_state(), ManagedState{});
}

TEST_F(ManagedAiTest, TokenValidityAndTheProviderEntrysKey) {
  EXPECT_TRUE(is_valid_managed_token("zmt_"));
  EXPECT_FALSE(is_valid_managed_token("zmt"));
  EXPECT_FALSE(is_valid_managed_token("abc_def"));

  // A key in the provider entry is taken (trimmed, without the prefix test) and copied to the state.
  config::ApiProvider provider;
  provider.id = kManagedProfileId;
  provider.api_key = " legacy-key ";
  cfg.api_providers = {provider};
  EXPECT_EQ(service().ensure_managed_ai_profile(cfg, false), ManagedProfileStatus::Ready);
  EXPECT_EQ(service().load_managed_state().token, "legacy-key");
  EXPECT_EQ(cfg.api_profiles.back().api_key, "legacy-key");
}

TEST_F(ManagedAiTest, ModelListPutsAutoFirstSkipsRepeatsAndCachesWholePrices) {
  write_state(R"({"token":"zmt_t","model_points":{"old":5,"m1":1}})");
  server.push(ScriptedResponse::json(200, R"({"data":[
      {"id":" auto "}, {"id":"AUTO","name":" Auto Upper "}, {"id":" m1 ","name":"  ","x_zelt_points_per_1m":7},
      {"id":"m1","name":"again"}, {"id":"m2","x_zelt_points_per_1m":1.5}, {"id":"m3","x_zelt_points_per_1m":-3},
      {"id":""}, {"id":4}, {"name":"no id"}]})"));
  const auto models = service().fetch_managed_models();
  ASSERT_TRUE(models.has_value()) << models.error();
  EXPECT_EQ(*models, (std::vector<ManagedModel>{{"auto", "", std::nullopt},
                                                {"AUTO", "Auto Upper", std::nullopt},
                                                {"m1", "m1", 7},
                                                {"m2", "m2", std::nullopt},
                                                {"m3", "m3", std::nullopt}}));
  EXPECT_EQ(server.requests().at(0).header("Authorization"), "Bearer zmt_t");
  EXPECT_EQ(service().load_managed_state().model_points, (std::map<std::string, std::int64_t>{{"m1", 7}, {"old", 5}}));

  const struct {
    ScriptedResponse reply;
    std::string error;
  } failures[] = {
      {ScriptedResponse::json(503, "{}"), "模型列表请求失败: HTTP 503 Service Unavailable"},
      {ScriptedResponse::text(200, "<html>"), "解析模型列表失败: "},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.error);
    server.push(f.reply);
    const auto failed = service().fetch_managed_models();
    ASSERT_FALSE(failed.has_value());
    EXPECT_TRUE(failed.error().starts_with(f.error)) << failed.error();
  }
  std::filesystem::remove(state_path());
  EXPECT_EQ(service().fetch_managed_models(), std::unexpected(std::string("请先启用托管额度（尚无 zmt_ 令牌）")));
}

TEST_F(ManagedAiTest, ActiveProfileWhenAddingAndRemoving) {
  config::ApiProfile off = usable_profile("off");
  off.enabled = false;
  cfg.api_profiles = {off, usable_profile("own")};
  cfg.active_api_id = "off";
  install_managed_profile(cfg, "zmt_a", "auto", "https://m");
  EXPECT_EQ(cfg.active_api_id, "off");  // another profile is usable: unchanged

  cfg.api_profiles = {off};
  install_managed_profile(cfg, "zmt_a", "auto", "https://m");
  EXPECT_EQ(cfg.active_api_id, kManagedProfileId);
  EXPECT_EQ(cfg.api_profiles.size(), 2u);
  EXPECT_EQ(cfg.api_providers.size(), 1u);

  cfg.api_profiles.insert(cfg.api_profiles.begin() + 1, usable_profile("own"));
  remove_managed_profile(cfg);
  EXPECT_EQ(cfg.active_api_id, "own");

  cfg.api_profiles.clear();
  cfg.api_providers.clear();
  install_managed_profile(cfg, "zmt_a", "auto", "https://m");
  remove_managed_profile(cfg);
  ASSERT_EQ(cfg.api_profiles.size(), 1u);
  EXPECT_EQ(cfg.api_profiles[0].id, "primary");
  EXPECT_EQ(cfg.api_profiles[0].name, "主 API");
  EXPECT_EQ(cfg.active_api_id, "primary");
}

TEST(ManagedProfileEntries, OnlyObjectsWithTheExactStringIdGo) {
  const struct {
    const char* label;
    json entries;
    json kept;
  } cases[] = {
      {"two among others",
       json::array({{{"id", "a"}}, {{"id", "pelora-managed"}, {"model", "m"}}, {{"id", "b"}}, {{"id", "pelora-managed"}}}),
       json::array({{{"id", "a"}}, {{"id", "b"}}})},
      {"another case, a number, no id, no object",
       json::array({{{"id", "Pelora-Managed"}}, {{"id", 7}}, {{"name", "pelora-managed"}}, "pelora-managed", nullptr}),
       json::array({{{"id", "Pelora-Managed"}}, {{"id", 7}}, {{"name", "pelora-managed"}}, "pelora-managed", nullptr})},
      {"empty", json::array(), json::array()},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.label);
    drop_managed_profile_entries(c.entries);
    EXPECT_EQ(c.entries, c.kept);
  }
}

TEST_F(ManagedAiTest, StrippingTheJsonFormForClients) {
  json with = {{"active_api_id", "pelora-managed"},
               {"api_profiles", {{{"id", "own"}}, {{"id", "pelora-managed"}, {"model", "m1"}}}},
               {"api_providers", {{{"id", "pelora-managed"}}, {{"id", "p"}}}}};
  strip_managed_profile_json(with);
  EXPECT_EQ(with, (json{{"active_api_id", ""},
                        {"api_profiles", {{{"id", "own"}}}},
                        {"api_providers", {{{"id", "p"}}}},
                        {"managed_ai", {{"active", true}, {"enabled", true}, {"model", "m1"}}}}));
  json without = {{"active_api_id", "own"}, {"api_profiles", json::array()}};
  strip_managed_profile_json(without);
  EXPECT_EQ(without["managed_ai"], (json{{"active", false}, {"enabled", false}, {"model", nullptr}}));
}

TEST_F(ManagedAiTest, HeartbeatSendsTheVersionAndKeepsThePreferredLanguage) {
  server.push(ScriptedResponse::json(200, R"({"preferred_language":"en"})"));
  EXPECT_TRUE(service().send_managed_heartbeat("zmt_t", "2.3.4").has_value());
  const auto request = server.requests().at(0);
  EXPECT_EQ(request.target, "/v1/terminals/heartbeat");
  EXPECT_EQ(request.body, R"({"app_version":"2.3.4","arch":"x86_64","os":"linux"})");
  EXPECT_EQ(request.header("Authorization"), "Bearer zmt_t");
  EXPECT_EQ(service().managed_language(), "en");

  server.push(ScriptedResponse::json(401, "{}"));
  EXPECT_EQ(service().send_managed_heartbeat("zmt_t", "2.3.4"),
            std::unexpected(std::string("心跳请求失败: HTTP 401 Unauthorized")));
}

TEST_F(ManagedAiTest, ChoosingTheModelAndSwitchingTheServiceOffAndOn) {
  EXPECT_EQ(service().set_managed_model(cfg, "  "), std::unexpected(std::string("托管模型不能为空")));
  EXPECT_EQ(service().set_managed_model(cfg, "m1"), std::unexpected(std::string("请先启用托管额度（尚无 zmt_ 令牌）")));

  write_state(R"({"terminal_id":"t1","token":"zmt_t"})");
  save_error = "磁盘已满";
  EXPECT_EQ(service().set_managed_model(cfg, " m2 "), std::unexpected(std::string("磁盘已满")));
  save_error.reset();
  EXPECT_TRUE(service().set_managed_model(cfg, " m2 ").has_value());
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->api_profiles.back().model, "m2");
  EXPECT_EQ(service().load_managed_state().model, "m2");
  EXPECT_EQ(service().managed_credentials(), std::make_pair(std::string("t1"), std::string("zmt_t")));

  EXPECT_EQ(service().set_managed_enabled(cfg, false), ManagedProfileStatus::Removed);
  EXPECT_EQ(cfg.api_profiles.size(), 1u);
  EXPECT_EQ(service().set_managed_model(cfg, "m3"), std::unexpected(std::string("托管额度已关闭")));
  EXPECT_EQ(service().managed_credentials(), std::nullopt);
  EXPECT_EQ(service().load_managed_state().token, "zmt_t");  // kept for switching on again

  EXPECT_EQ(service().set_managed_enabled(cfg, true), ManagedProfileStatus::Ready);
  EXPECT_EQ(cfg.api_profiles.back().model, "m2");
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(ManagedAiTest, EnsureTerminalRegistersWithoutBackOffOrConfiguration) {
  write_state(R"({"terminal_id":"abc","last_error":"old","last_attempt_at":1760000000})");
  push_registration("zmt_new");
  EXPECT_EQ(service().ensure_managed_terminal(), std::make_pair(std::string("abc"), std::string("zmt_new")));
  const auto state = service().load_managed_state();
  EXPECT_EQ(state.last_error, std::nullopt);
  EXPECT_EQ(state.last_attempt_at, kT);
  EXPECT_EQ(service().managed_terminal_id(), "abc");
}

}  // namespace
}  // namespace zelt::provider

namespace zelt::provider {
namespace {

TEST_F(ManagedAiTest, PresenceWorkerStartsOnceAndSendsItsFirstHeartbeatAtOnce) {
  write_state(R"({"terminal_id":"t1","token":"zmt_t"})");
  server.push(ScriptedResponse::json(200, "{}"));
  // The thread outlives the test: give it nothing that points into the fixture.
  ManagedAiOptions options = service().options();
  options.now = {};
  options.new_terminal_id = {};
  options.save_config = {};
  EXPECT_TRUE(start_managed_ai_worker("9.9.9", options));
  EXPECT_FALSE(start_managed_ai_worker("9.9.9", options));
  ASSERT_TRUE(server.wait_for_requests(1, std::chrono::seconds(10)));
  const auto request = server.requests().at(0);
  EXPECT_EQ(request.target, "/v1/terminals/heartbeat");
  EXPECT_EQ(request.body, R"({"app_version":"9.9.9","arch":"x86_64","os":"linux"})");
}

}  // namespace
}  // namespace zelt::provider
