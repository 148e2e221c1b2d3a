// The remote-access and channel settings: their record default, the values missing keys read as,
// the value rules of their flattened keys, and their place and order in the written file.
#include "ai/config/remote_settings.hpp"

#include <functional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/config/config_file_testing.hpp"

namespace zelt::config {
namespace {

using testing::config_text;
using testing::read_both;
using testing::text_error;
using testing::value_error;

TEST(RemoteSettings, RecordDefaultHasHttpAndTelegramReadyForRemoteAccess) {
  const RemoteSettings d = default_remote_settings();
  EXPECT_FALSE(d.remote_enabled);
  EXPECT_TRUE(d.remote_mirror_desktop_session);
  EXPECT_FALSE(d.remote_web_reply_title);
  EXPECT_TRUE(d.http_enabled);
  EXPECT_EQ(d.remote_port, 9876);
  EXPECT_EQ(d.listen_network, "127.0.0.1");
  EXPECT_FALSE(d.https_enabled);
  EXPECT_TRUE(d.telegram_enabled);
  EXPECT_EQ(d.telegram_default_agent, "assistant");
  EXPECT_TRUE(d.telegram_dm_pairing);
  EXPECT_EQ(d.irc_port, 6667);
  EXPECT_EQ(d.wechat_agent_id, 0);
  // Telegram is the only channel on; every token, password and secret is empty.
  EXPECT_FALSE(d.wechat_enabled || d.personal_wechat_enabled || d.discord_enabled || d.slack_enabled ||
               d.lark_enabled || d.dingtalk_enabled || d.whatsapp_enabled || d.matrix_enabled || d.irc_enabled);
  EXPECT_TRUE(d.admin_password.empty() && d.telegram_bot_token.empty() && d.api_token.empty() &&
              d.matrix_access_token.empty() && d.wechat_encoding_aes_key.empty());
}

TEST(RemoteSettings, TheDefaultIsWrittenAsFiftyFourKeysAndEachCallGivesItsOwn) {
  const nlohmann::ordered_json written = nlohmann::ordered_json::parse(record::to_text_compact(default_remote_settings()));
  ASSERT_EQ(written.size(), 54u);
  EXPECT_EQ(written.at("remote_port"), 9876);
  EXPECT_EQ(written.at("irc_port"), 6667);
  RemoteSettings changed = default_remote_settings();
  changed.remote_port = 1;
  EXPECT_EQ(default_remote_settings().remote_port, 9876);
}

TEST(RemoteSettings, MissingKeysReadAsTheRecordDefaultButWithHttpAndTelegramOff) {
  RemoteSettings expected = default_remote_settings();
  expected.http_enabled = false;
  expected.telegram_enabled = false;
  EXPECT_EQ(read_both(config_text()).remote, expected);
  // A key that differs from a remote key by letter case or a blank is nobody's and is dropped.
  EXPECT_EQ(read_both(config_text({{"Remote_port", "1"}, {" remote_port", "2"}, {"remote_port ", "3"}})).remote,
            expected);
}

TEST(RemoteSettings, ValuesOfEachKind) {
  const struct {
    const char* key;
    const char* json;
    std::function<void(const RemoteSettings&)> check;
  } cases[] = {
      {"remote_port", "0", [](const RemoteSettings& r) { EXPECT_EQ(r.remote_port, 0); }},
      {"remote_port", "65535", [](const RemoteSettings& r) { EXPECT_EQ(r.remote_port, 65535); }},
      {"irc_port", "6697", [](const RemoteSettings& r) { EXPECT_EQ(r.irc_port, 6697); }},
      {"wechat_agent_id", "-1000002", [](const RemoteSettings& r) { EXPECT_EQ(r.wechat_agent_id, -1000002); }},
      {"allowed_ips", R"("10.0.0.1, 10.0.0.2")",
       [](const RemoteSettings& r) { EXPECT_EQ(r.allowed_ips, "10.0.0.1, 10.0.0.2"); }},
      {"listen_network", R"("")", [](const RemoteSettings& r) { EXPECT_EQ(r.listen_network, ""); }},
      {"telegram_default_agent", R"("")", [](const RemoteSettings& r) { EXPECT_EQ(r.telegram_default_agent, ""); }},
      {"remote_web_reply_title", "true", [](const RemoteSettings& r) { EXPECT_TRUE(r.remote_web_reply_title); }},
      {"telegram_dm_pairing", "false", [](const RemoteSettings& r) { EXPECT_FALSE(r.telegram_dm_pairing); }},
      {"http_enabled", "true", [](const RemoteSettings& r) { EXPECT_TRUE(r.http_enabled); }},
      {"api_token", R"(" spaced\ttoken ")", [](const RemoteSettings& r) { EXPECT_EQ(r.api_token, " spaced\ttoken "); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.json);
    c.check(read_both(config_text({{c.key, c.json}})).remote);
  }
}

// A group's fault is reported at the closing brace of the top-level object, on the text road.
TEST(RemoteSettings, WrongValuesFailTheWholeFile) {
  const struct {
    const char* key;
    const char* json;
    const char* error;
  } cases[] = {
      {"remote_port", "65536", "invalid value: integer `65536`, expected u16"},
      {"remote_port", "-1", "invalid value: integer `-1`, expected u16"},
      {"remote_port", R"("9876")", "invalid type: string \"9876\", expected u16"},
      {"remote_port", "9876.0", "invalid type: floating point `9876.0`, expected u16"},
      {"irc_port", "1e3", "invalid type: floating point `1000.0`, expected u16"},
      {"wechat_agent_id", R"("42")", "invalid type: string \"42\", expected i64"},
      {"wechat_agent_id", "9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64"},
      {"allowed_ips", R"(["10.0.0.1"])", "invalid type: sequence, expected a string"},
      {"telegram_dm_pairing", "null", "invalid type: null, expected a boolean"},
      {"listen_network", "null", "invalid type: null, expected a string"},
      {"remote_enabled", "1", "invalid type: integer `1`, expected a boolean"},
      {"remote_enabled", R"("true")", "invalid type: string \"true\", expected a boolean"},
  };
  for (const auto& c : cases) {
    const std::string text = config_text({{c.key, c.json}});
    SCOPED_TRACE(text);
    EXPECT_EQ(value_error(text), c.error);
    EXPECT_EQ(text_error(text), std::string(c.error) + " at line 1 column " + std::to_string(text.size() - 1));
  }
}

TEST(RemoteSettings, AKeyWrittenTwiceFailsOnTheTextRoadOnly) {
  const std::string twice = config_text({{"remote_port", "8080"}, {"remote_port", "8080"}});
  EXPECT_EQ(text_error(twice), "duplicate field `remote_port` at line 1 column " + std::to_string(twice.size() - 1));
  EXPECT_EQ(value_error(twice), "ok");
  // The first value's own fault comes before the repetition.
  const std::string bad_first = config_text({{"remote_port", "true"}, {"remote_port", "8080"}});
  EXPECT_EQ(text_error(bad_first),
            "invalid type: boolean `true`, expected u16 at line 1 column " + std::to_string(bad_first.size() - 1));
  // A missing required key is reported before any fault of the groups.
  EXPECT_THAT(text_error(config_text({{"remote_port", "1"}, {"remote_port", "2"}, {"pricing", ""}})),
              ::testing::StartsWith("missing field `pricing` at "));
}

TEST(RemoteSettings, ItsFaultsComeBeforeThoseOfTheLaterGroups) {
  // The agent key stands first in the text, but the remote keys are read first.
  const std::string text = config_text({{"agent_port", "70001"}, {"remote_port", "70000"}});
  EXPECT_EQ(value_error(text), "invalid value: integer `70000`, expected u16");
  EXPECT_THAT(text_error(text), ::testing::StartsWith("invalid value: integer `70000`, expected u16 at "));
}

TEST(RemoteSettings, AllKeysAreWrittenInOrderAmongTheTopLevelKeys) {
  AiConfig config;
  RemoteSettings& r = config.remote;
  r.remote_port = 65535;
  r.wechat_agent_id = -7;
  r.telegram_bot_token = "123:abc";
  r.discord_enabled = false;
  r.api_token = "tok";
  const std::string compact = ai_config_to_compact_json(config);
  const std::string expected =
      R"(,"remote_enabled":false,"remote_mirror_desktop_session":true,"remote_channel_default_agent":"",)"
      R"("remote_web_reply_title":false,)"
      R"("http_enabled":true,"remote_port":65535,"listen_network":"127.0.0.1","admin_password":"",)"
      R"("allowed_ips":"","blocked_ips":"","https_enabled":false,"tls_cert_path":"","tls_key_path":"",)"
      R"("telegram_enabled":true,"wechat_enabled":false,"telegram_bot_token":"123:abc",)"
      R"("telegram_default_agent":"assistant","telegram_dm_pairing":true,"wechat_corp_id":"",)"
      R"("wechat_agent_secret":"","wechat_agent_id":-7,"wechat_callback_token":"","wechat_encoding_aes_key":"",)"
      R"("personal_wechat_enabled":false,"personal_wechat_bot_token":"","discord_enabled":false,)"
      R"("discord_bot_token":"","discord_channel_ids":"","slack_enabled":false,"slack_bot_token":"",)"
      R"("slack_signing_secret":"","lark_enabled":false,"lark_app_id":"","lark_app_secret":"",)"
      R"("dingtalk_enabled":false,"dingtalk_webhook_token":"","dingtalk_secret":"","whatsapp_enabled":false,)"
      R"("whatsapp_phone_number_id":"","whatsapp_api_token":"","matrix_enabled":false,"matrix_homeserver":"",)"
      R"("matrix_user_id":"","matrix_access_token":"","irc_enabled":false,"irc_server":"","irc_port":6667,)"
      R"("irc_nick":"","irc_channel":"","whatsapp_app_secret":"","whatsapp_verify_token":"",)"
      R"("lark_verification_token":"","discord_public_key":"","api_token":"tok","agent_url":)";
  EXPECT_NE(compact.find(expected), std::string::npos) << compact;
  // Right after the gateway's object.
  EXPECT_NE(compact.find(R"("stream_usage":true})" + expected), std::string::npos);
  // Read back, the record is the same.
  EXPECT_EQ(read_both(compact).remote, r);
}

}  // namespace
}  // namespace zelt::config
