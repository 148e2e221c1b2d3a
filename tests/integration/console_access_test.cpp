// The console's access through the real `zelt-agent serve` with both tokens set: the routes the
// chat page reads before anyone signs in answer without credentials, the preferences answer the
// administrator, and a guessed password is slowed down for the guessing address alone (the
// loopback has many addresses: 127.0.0.2 is another peer).

#include <cctype>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/integration/serve_fixture.hpp"

namespace zelt::testing {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;

// A POST of a JSON body to 127.0.0.1:`port` from the local address `source`.
RawHttpAnswer post_from(const char* source, std::uint16_t port, const std::string& path, const std::string& body) {
  return raw_http_request(source, "127.0.0.1", port, "POST", path, {}, &body);
}

class ConsoleAccess : public Serve {
 protected:
  void SetUp() override {
    extra_env_["ZELT_AGENT_TOKEN"] = "api-token-1";
    extra_env_["ZELT_AGENT_ADMIN_TOKEN"] = "admin-token-1";
    port_ = free_loopback_port();
    base_ = "http://127.0.0.1:" + std::to_string(port_);
    ASSERT_NO_FATAL_FAILURE(start({"--bind", base_.substr(7)}, base_));
  }
  void TearDown() override {
    if (server_) interrupt();
    Serve::TearDown();
  }
  std::expected<http::HttpResponse, http::TransportError> get_with(const std::string& path,
                                                                  http::Headers headers = {}) const {
    return get(base_ + path, std::move(headers));
  }

  std::uint16_t port_ = 0;
  std::string base_;
};

TEST_F(ConsoleAccess, TheChatPagesRoutesAreOpenAndThePreferencesAnswerTheAdministrator) {
  const auto meta = get_with("/api/chat/meta");
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->status, 200) << meta->body;
  EXPECT_EQ(body(meta)["reply_timeout_secs"], 180);

  // The agents' system prompts are chat level: with tokens set, a caller needs one.
  const auto without_token = get_with("/api/agents");
  ASSERT_TRUE(without_token);
  EXPECT_EQ(without_token->status, 401) << without_token->body;
  const auto agents = get_with("/api/agents", {{"x-auth", "api-token-1"}});
  ASSERT_TRUE(agents);
  EXPECT_EQ(agents->status, 200) << agents->body;
  EXPECT_EQ(body(agents)["agents"], body(meta)["agents"]);

  const auto soul = get_with("/api/agents/soul-default?agent=ops");
  ASSERT_TRUE(soul);
  EXPECT_EQ(soul->status, 200) << soul->body;
  EXPECT_EQ(body(soul)["tone"], "Technical");
  EXPECT_EQ(body(get_with("/api/agents/soul-default"))["tone"], "Friendly");

  // The preferences: the administrator's, with their defaults before anything was saved.
  EXPECT_EQ(get_with("/api/preferences")->status, 401);
  const auto preferences = get_with("/api/preferences", {{"x-auth", "admin-token-1"}});
  ASSERT_TRUE(preferences);
  EXPECT_EQ(preferences->status, 200) << preferences->body;
  EXPECT_EQ(body(preferences), (json{{"ok", true}, {"locale", "en-us"}, {"auto_start", false}}));

  const auto info = get_with("/api/info", {{"x-auth", "admin-token-1"}});
  ASSERT_TRUE(info);
  EXPECT_EQ(body(info)["capabilities"], (json{"health", "websocket", "chat", "tools", "config-api", "memory-api",
                                              "remote-channels", "tls", "mtls"}));
}

// Thirty wrong passwords from 127.0.0.1: after the first few the address is told to wait, at
// once and without its password being tried; the right password from 127.0.0.2 meanwhile signs in
// at once. The log names the failures and the address, never what was sent.
TEST_F(ConsoleAccess, AGuessingAddressIsSlowedWhileAnotherSignsIn) {
  const auto saved = post_json(base_ + "/api/config", R"({"admin_password":"pw-right-1"})",
                               {{"x-auth", "admin-token-1"}});
  ASSERT_TRUE(saved);
  ASSERT_EQ(body(saved)["ok"], true) << saved->body;

  int refused = 0;
  int told_to_wait = 0;
  for (int i = 0; i < 30; ++i) {
    const RawHttpAnswer r =
        post_from("127.0.0.1", port_, "/api/auth", json{{"password", "guess-" + std::to_string(i)}}.dump());
    if (r.status == 200) {
      EXPECT_EQ(json::parse(r.body, nullptr, false), (json{{"error", "鉴权失败"}, {"ok", false}})) << r.body;
      ++refused;
    } else {
      EXPECT_EQ(r.status, 429) << r.head;
      std::string head = r.head;
      for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      EXPECT_THAT(head, HasSubstr("\r\nretry-after: ")) << r.head;
      ++told_to_wait;
    }
  }
  EXPECT_LE(refused, 6);
  EXPECT_GE(told_to_wait, 24);

  const RawHttpAnswer other = post_from("127.0.0.2", port_, "/api/auth", R"({"password":"pw-right-1"})");
  ASSERT_EQ(other.status, 200) << other.head;
  const json signed_in = json::parse(other.body, nullptr, false);
  EXPECT_EQ(signed_in.value("ok", false), true) << other.body;
  EXPECT_EQ(signed_in.value("token", "").size(), 64u) << other.body;
  // The guessing address waits even with the right password.
  EXPECT_EQ(post_from("127.0.0.1", port_, "/api/auth", R"({"password":"pw-right-1"})").status, 429);

  const std::string log = read_all(data_dir() / "logs" / "zelt-agent.log");
  EXPECT_THAT(log, HasSubstr("控制台登录失败：来自 127.0.0.1"));
  EXPECT_THAT(log, ::testing::Not(HasSubstr("guess-")));
  EXPECT_THAT(log, ::testing::Not(HasSubstr("pw-right-1")));
}

}  // namespace
}  // namespace zelt::testing
