// The channel action runner: the published table, the lookup and parameter checks, every result
// and failure text of the pairing actions against a pairing store filled by the test, the QR-code
// login with and without its operations (the program's own asking a loopback iLink gateway), and
// the channel restart.
#include "ai/remote/http/channel_actions.hpp"

#include <algorithm>
#include <map>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/config_schema/channel_actions.hpp"
#include "ai/remote/http/channel_bots.hpp"
#include "ai/remote/http/remote_channels.hpp"
#include "ai/slash/slash_services.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::remote_http {
namespace {

using nlohmann::json;

// A pairing store in memory: users pending or approved, as the store's operations answer.
class ActionsPairingStore : public slash::SlashServices {
 public:
  std::vector<std::string> pending;
  std::vector<std::string> approved;

  slash::PairingStatus pairing_status() override { return {pending, approved}; }
  bool approve_pairing(std::string_view user) override {
    std::erase(pending, std::string(user));
    if (std::find(approved.begin(), approved.end(), user) == approved.end()) approved.emplace_back(user);
    return true;
  }
  bool reject_pairing(std::string_view user) override { return std::erase(pending, std::string(user)) > 0; }
  bool revoke_pairing(std::string_view user) override { return std::erase(approved, std::string(user)) > 0; }
  std::optional<std::size_t> approve_all_pairings() override {
    if (pending.empty()) return std::nullopt;
    const std::size_t count = pending.size();
    for (const auto& user : std::vector<std::string>(pending)) approve_pairing(user);
    return count;
  }
};

class ChannelActions : public ::testing::Test {
 protected:
  void SetUp() override { slash::install_slash_services(store); }
  void TearDown() override {
    slash::install_slash_services(nullptr);
    install_personal_wechat_qr_login({});
  }
  std::shared_ptr<ActionsPairingStore> store = std::make_shared<ActionsPairingStore>();
};

TEST_F(ChannelActions, PairingDecisionsAndTheirTexts) {
  store->pending = {"telegram:9", "telegram:3"};
  store->approved = {"telegram:7", "slack:U1"};
  const struct {
    const char* id;
    json params;
    std::expected<json, std::string> result;
  } cases[] = {
      {"pairing_pending", json::object(),
       json{{"pending", {"telegram:3", "telegram:9"}}, {"approved", {"slack:U1", "telegram:7"}}}},
      {"pairing_approved", nullptr, json{{"approved", {"slack:U1", "telegram:7"}}}},
      {"Pairing_Pending", json::object(), std::unexpected(std::string("未知频道动作: Pairing_Pending"))},
      {"pairing_reject", json::object(), std::unexpected(std::string("动作参数缺少 `code`"))},
      {"pairing_reject", {{"code", 5}}, std::unexpected(std::string("动作参数缺少 `code`"))},
      {"pairing_reject", {{"code", "  "}}, std::unexpected(std::string("动作参数缺少 `code`"))},
      {"pairing_reject", json::array({"code"}), std::unexpected(std::string("动作参数缺少 `code`"))},
      {"pairing_reject", {{"code", " 9 "}}, json{{"ok", true}}},
      {"pairing_reject", {{"code", "9"}}, std::unexpected(std::string("未找到待配对请求 `9`（可能已处理）"))},
      {"pairing_approve", {{"code", "never-asked:1"}}, json{{"ok", true}}},
      {"pairing_revoke", {{"code", "slack:U1"}}, json{{"ok", true}}},
      {"pairing_revoke", {{"code", "slack:U1"}}, std::unexpected(std::string("未找到已配对项 `slack:U1`"))},
      {"pairing_approve_all", json::object(), json{{"approved", 1}}},
      {"pairing_approve_all", json::object(), json{{"approved", 0}}},
      {"pairing_approved", json::object(), json{{"approved", {"never-asked:1", "telegram:3", "telegram:7"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " " + c.params.dump());
    EXPECT_EQ(run_channel_action(c.id, c.params), c.result);
  }
  EXPECT_EQ(required_code_param({{"code", " 42 "}}), "42");
  EXPECT_EQ(required_code_param(json::object()), std::unexpected(std::string("动作参数缺少 `code`")));

  // Without the pairing store every decision fails as not found; nothing is approved.
  slash::install_slash_services(nullptr);
  EXPECT_EQ(run_channel_action("pairing_approve", {{"code", "1"}}),
            std::unexpected(std::string("未找到待配对请求 `1`（可能已处理）")));
  EXPECT_EQ(run_channel_action("pairing_approve_all", json::object()), json({{"approved", 0}}));
}

TEST_F(ChannelActions, QrLoginAndTheChannelRestart) {
  EXPECT_EQ(run_channel_action("qr_fetch", json::object()), std::unexpected(std::string(kQrLoginNotInBuild)));
  EXPECT_EQ(run_channel_action("qr_poll", {{"qrcode", "q"}}), std::unexpected(std::string(kQrLoginNotInBuild)));

  std::vector<std::string> polled;
  install_personal_wechat_qr_login(
      {.fetch = [] { return std::expected<std::pair<std::string, std::string>, std::string>({"qr-1", "https://qr/1"}); },
       .poll = [&polled](std::string_view code)
           -> std::expected<std::pair<std::string, std::optional<std::string>>, std::string> {
         polled.emplace_back(code);
         if (code == "bad") return std::unexpected(std::string("status 字段缺失"));
         if (code == "done") return std::pair<std::string, std::optional<std::string>>{"confirmed", "bot-token"};
         return std::pair<std::string, std::optional<std::string>>{"wait", std::nullopt};
       }});
  EXPECT_EQ(run_channel_action("qr_fetch", nullptr), json({{"qrcode", "qr-1"}, {"qr_url", "https://qr/1"}}));
  EXPECT_EQ(run_channel_action("qr_poll", json::object()), std::unexpected(std::string("动作参数缺少 `qrcode`")));
  EXPECT_TRUE(polled.empty());
  EXPECT_EQ(run_channel_action("qr_poll", {{"qrcode", " q "}}), json({{"status", "wait"}, {"bot_token", nullptr}}));
  EXPECT_EQ(run_channel_action("qr_poll", {{"qrcode", "done"}}),
            json({{"status", "confirmed"}, {"bot_token", "bot-token"}}));
  EXPECT_EQ(run_channel_action("qr_poll", {{"qrcode", "bad"}}), std::unexpected(std::string("status 字段缺失")));
  EXPECT_EQ(polled, (std::vector<std::string>{"q", "done", "bad"}));

  const auto reloaded = run_channel_action("channels_reload", json::object());
  ASSERT_TRUE(reloaded);
  EXPECT_EQ(*reloaded, json({{"ok", true}, {"message", start_remote_channels_with_current_config()}}));
}

TEST_F(ChannelActions, TheProgramsQrLoginAsksTheIlinkGateway) {
  http::testing::ScriptedHttpServer gateway;
  const zelt::testing::ScopedEnv base{"ZELT_ILINK_API_BASE", gateway.url("")};
  install_channel_bot_starts();
  gateway.push(http::testing::ScriptedResponse::json(200, R"({"qrcode":"qr-7","qrcode_img_content":"img"})"));
  gateway.push(http::testing::ScriptedResponse::json(200, R"({"status":"confirmed","bot_token":"new-token"})"));
  EXPECT_EQ(run_channel_action("qr_fetch", json::object()), json({{"qrcode", "qr-7"}, {"qr_url", "img"}}));
  EXPECT_EQ(run_channel_action("qr_poll", {{"qrcode", " qr-7 "}}),
            json({{"status", "confirmed"}, {"bot_token", "new-token"}}));
  const auto requests = gateway.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "/ilink/bot/get_bot_qrcode?bot_type=3");
  EXPECT_EQ(requests[1].target, "/ilink/bot/get_qrcode_status?qrcode=qr-7");
}

TEST(ChannelActionTable, NineRowsPublishedInOrder) {
  const json rows = config_schema::channel_actions_json();
  ASSERT_EQ(rows.size(), 9u);
  for (const json& row : rows) {
    SCOPED_TRACE(row.dump());
    const bool qr = row["kind"] == "qr";
    EXPECT_EQ(row["channel"], qr ? json("personal_wechat") : json(nullptr));
    EXPECT_EQ(row["http"], !qr);
    EXPECT_NE(config_schema::find_channel_action(row["id"].get<std::string>()), nullptr);
  }
  EXPECT_EQ(rows[2], json({{"id", "pairing_approve"}, {"channel", nullptr}, {"title", "批准配对"}, {"kind", "pairing"},
                           {"requires", {"code"}}, {"http", true}}));
  EXPECT_EQ(rows[8]["id"], "channels_reload");
  EXPECT_EQ(config_schema::find_channel_action("QR_FETCH"), nullptr);
}

}  // namespace
}  // namespace zelt::remote_http
