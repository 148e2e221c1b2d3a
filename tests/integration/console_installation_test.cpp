// The console's installation routes through the real `zelt-agent serve`: the login and its
// session, the key generation, the managed model list and choice against a scripted managed
// model service, and the market account, the check-in and the language push against a scripted
// account service, both on the loopback and named through the environment.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/http/testing/scripted_http_server.hpp"
#include "tests/integration/serve_fixture.hpp"

namespace zelt::testing {
namespace {

namespace fs = std::filesystem;
using http::testing::ScriptedResponse;
using nlohmann::json;

const http::Header kFromLan{"Host", "192.168.1.20"};

class ConsoleInstallation : public Serve {
 protected:
  void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
  }
  std::expected<http::HttpResponse, http::TransportError> get_with(const std::string& url, http::Headers headers) const {
    return get(url, std::move(headers));
  }

  http::testing::ScriptedHttpServer account;
  http::testing::ScriptedHttpServer managed;
};

TEST_F(ConsoleInstallation, SignsInGeneratesKeysChoosesTheModelAndShowsTheAccount) {
  write_file(data_dir() / "account" / "session.json", R"({"session_token":"zss_integration"})");
  write_file(data_dir() / "ai" / "managed_ai.json", R"({"terminal_id":"t1","token":"zmt_integration"})");
  extra_env_["ZELT_MARKET_URL"] = account.url();
  extra_env_["ZELT_MANAGED_AI_URL"] = managed.url("/v1");
  const std::string base = "http://127.0.0.1:" + std::to_string(free_loopback_port());
  ASSERT_NO_FATAL_FAILURE(start({"--bind", base.substr(7)}, base));

  // The login: from the loopback, without an admin token, the console's own routes are open.
  ASSERT_EQ(body(post_json(base + "/api/config", R"({"admin_password":"pw-1"})"))["ok"], true);
  EXPECT_EQ(post_json(base + "/api/auth", R"({"password":"wrong"})")->body, R"({"error":"鉴权失败","ok":false})");
  const auto signed_in = body(post_json(base + "/api/auth", R"({"password":"pw-1"})", {kFromLan}));
  const std::string token = signed_in.value("token", "");
  ASSERT_EQ(token.size(), 64u) << signed_in;
  EXPECT_EQ(get_with(base + "/api/vault", {kFromLan, {"x-auth", token}})->status, 200);
  ASSERT_EQ(body(post_json(base + "/api/config", R"({"admin_password":"pw-2"})"))["ok"], true);
  EXPECT_EQ(get_with(base + "/api/vault", {kFromLan, {"x-auth", token}})->status, 401);
  EXPECT_EQ(post_json(base + "/api/auth", "{")->status, 400);

  // The keys.
  const auto keys = post_json(base + "/api/keys/generate", "{}");
  ASSERT_TRUE(keys);
  EXPECT_EQ(keys->status, 200) << keys->body;
  EXPECT_EQ(body(keys)["server_cert"], (data_dir() / "keys" / "server.pem").string());
  EXPECT_TRUE(fs::exists(data_dir() / "keys" / "tokens.env"));
  EXPECT_EQ(post_json(base + "/api/keys/generate", R"({"hosts":"localhost"})", {kFromLan})->status, 422);

  // The managed model service.
  managed.push(ScriptedResponse::json(200, R"({"data":[{"id":"m1","x_zelt_points_per_1m":3}]})"));
  EXPECT_EQ(body(get(base + "/api/managed/models"))["models"],
            json::parse(R"([{"id":"auto","name":"","points_per_1m":null},{"id":"m1","name":"m1","points_per_1m":3}])"));
  EXPECT_EQ(post_json(base + "/api/managed/model", R"({"model":" m1 "})")->body, R"({"model":"m1","ok":true})");
  EXPECT_EQ(json::parse(read_all(data_dir() / "ai" / "managed_ai.json"))["model"], "m1");

  // The market account.
  account.push(ScriptedResponse::json(200, R"({"user":{"email":"a@b.c","display_name":"A","role":"user"}})"));
  account.push(ScriptedResponse::json(200, R"({"referrals":{"code":"R1"},"share_url":"https://s.test/R1"})"));
  account.push(ScriptedResponse::json(200, R"({"enabled":true,"reward":{"eligible":true}})"));
  const auto view = body(get(base + "/api/account"));
  EXPECT_EQ(view["email"], "a@b.c");
  EXPECT_EQ(view["referral_link"], "https://s.test/R1");
  EXPECT_EQ(view["daily_reward"]["enabled"], true);
  account.push(ScriptedResponse::json(409, R"({"error":{"message":"done today"}})"));
  EXPECT_EQ(post_json(base + "/api/rewards/daily", "")->body, R"({"error":"done today","ok":false,"status":409})");
  account.push(ScriptedResponse::json(200, "{}"));
  EXPECT_EQ(post_json(base + "/api/preferences", R"({"locale":"zh-TW"})")->status, 200);
  const auto requests = account.requests();
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[4].method + " " + requests[4].target, "PATCH /v1/auth/language");
  EXPECT_EQ(requests[4].body, R"({"language":"zh"})");
  for (const auto& r : requests) EXPECT_EQ(r.header("Authorization"), "Bearer zss_integration");

  const auto [code, out] = interrupt();
  EXPECT_EQ(code, 0) << out;
  EXPECT_EQ(out.find(token), std::string::npos);
}

}  // namespace
}  // namespace zelt::testing
