// The IRC bot through the real `zelt-agent serve`: with the channel switched on, the bot connects
// to a real IRC server on loopback, joins its channels, and answers a mention from the scripted
// model in the channel the message came from; the settings page's channel restart then finds it
// running.
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/remote/testing/irc_server.hpp"
#include "base/http/testing/openai_stream_replies.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "tests/integration/serve_fixture.hpp"

namespace zelt::testing {
namespace {

using nlohmann::json;

class IrcBot : public Serve {
 protected:
  void TearDown() override {
    if (server_) interrupt();
    Serve::TearDown();
  }
  std::string log_text() const { return read_all(data_dir() / "logs" / "zelt-agent.log"); }

  http::testing::ScriptedHttpServer upstream_;
};

TEST_F(IrcBot, AChannelMentionIsAnsweredFromTheModel) {
  if (!remote::testing::irc_server_installed()) GTEST_SKIP() << "ngircd is not installed (scripts/setup installs it)";
  remote::testing::TestIrcServer irc;
  const json profiles = json::array({{{"id", "up"}, {"name", "Upstream"}, {"base_url", upstream_.url("/v1")}, {"context_window_tokens", kScriptedModelWindowTokens},
                                      {"api_key", "sk-test"}, {"model", "m-1"}, {"enabled", true}, {"priority", 0}}});
  const std::string main = "http://127.0.0.1:" + std::to_string(free_loopback_port());
  const std::vector<std::pair<std::string, std::string>> settings = {
      {"enabled", "true"},         {"api_profiles", profiles.dump()},     {"active_api_id", "up"},
      {"task.intent_classifier.mode", "off"}, {"irc_enabled", "true"}, {"irc_server", "127.0.0.1"},
      {"irc_port", std::to_string(irc.port())}, {"irc_nick", "zbot"}, {"irc_channel", "#ops, dev"}};
  for (const auto& [key, value] : settings) {
    const RunResult set = run({"config", "set", key, value});
    ASSERT_EQ(set.exit_code, 0) << key << ": " << set.err;
  }
  extra_env_["ZELT_AGENT_ADMIN_TOKEN"] = "irc-admin-token-1";
  ASSERT_NO_FATAL_FAILURE(start({"--bind", main.substr(7)}, main));

  remote::testing::TestIrcUser alice(irc.port(), "alice");
  alice.send("JOIN #dev");
  ASSERT_TRUE(alice.wait_for_member("#dev", "zbot", std::chrono::seconds(60))) << log_text();
  upstream_.push(http::testing::text_reply("all systems go"));
  alice.send("PRIVMSG #dev :@zbot status report");
  const auto reply = alice.wait_for([](const std::string& line) { return line.starts_with(":zbot!"); },
                                    std::chrono::seconds(60));
  ASSERT_TRUE(reply) << log_text();
  EXPECT_TRUE(reply->ends_with(" PRIVMSG #dev :all systems go")) << *reply;
  ASSERT_EQ(upstream_.requests().size(), 1u);
  EXPECT_NE(upstream_.requests()[0].body.find("status report"), std::string::npos);
  const std::string log = log_text();
  EXPECT_NE(log.find("IRC bot 启动中… 127.0.0.1:" + std::to_string(irc.port()) + " nick=zbot"), std::string::npos);
  EXPECT_NE(log.find("已加入频道: #ops, #dev"), std::string::npos);

  const auto reloaded = post_json(main + "/api/channels/action", R"({"id":"channels_reload"})",
                                  {{"x-auth", "irc-admin-token-1"}});
  ASSERT_TRUE(reloaded) << reloaded.error().full_text();
  EXPECT_EQ(reloaded->status, 200) << reloaded->body;
  EXPECT_EQ(json::parse(reloaded->body),
            json({{"ok", true}, {"result", {{"ok", true}, {"message", "已在运行（跳过重复启动）: IRC"}}}}));
}

}  // namespace
}  // namespace zelt::testing
