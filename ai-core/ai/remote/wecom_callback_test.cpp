// A WeCom message's worker end to end on loopback: the turn against a scripted model, then the
// reply at a server speaking the WeCom API, in chunks.
#include "ai/remote/wecom_callback.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/config/ai_config.hpp"
#include "ai/provider/provider_client_testing.hpp"
#include "base/http/testing/openai_stream_replies.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "base/testing/scoped_temp_dir.hpp"
#include "base/text_truncate.hpp"

namespace zelt::remote {
namespace {

using http::testing::ScriptedHttpServer;
using http::testing::ScriptedResponse;
using nlohmann::json;

// The texts WeCom was asked to send, in order.
std::vector<std::string> wecom_sent_texts(const ScriptedHttpServer& server) {
  std::vector<std::string> texts;
  for (const auto& request : server.requests())
    if (request.target.starts_with("/cgi-bin/message/send"))
      texts.push_back(json::parse(request.body).at("text").at("content").get<std::string>());
  return texts;
}

class WecomMessageTest : public ::testing::Test {
 protected:
  WecomMessageTest() {
    config.remote.remote_mirror_desktop_session = false;
    wecom.answer_target("/cgi-bin/gettoken",
                        ScriptedResponse::json(200, R"({"errcode":0,"access_token":"wt-1","expires_in":7200})"));
  }
  void handle(std::string_view source, std::string_view text) {
    handle_wecom_message(config, source, text, std::nullopt, {"corp", "agent-secret", 1000002, "zhangsan"});
  }

  ScriptedHttpServer model;
  ScriptedHttpServer wecom;
  zelt::testing::ScopedEnv wecom_base{"ZELT_WECOM_API_BASE", wecom.url()};
  config::AiConfig config = provider::client_testing::loopback_config(model);
};

TEST_F(WecomMessageTest, ALongReplyGoesOutInChunksCutAtLineBreaksAndAFailedChunkIsSkipped) {
  std::string reply;
  for (int line = 0; line < 90; ++line) {
    std::string text = "line " + std::to_string(line) + " ";
    text.resize(49, 'w');
    reply += text + (line + 1 < 90 ? "\n" : "");
  }
  ASSERT_EQ(base::count_chars(reply), 4499u);
  model.push(http::testing::text_reply(reply));
  wecom.push_for_target("/cgi-bin/message/send", ScriptedResponse::json(200, R"({"errcode":0})"));
  wecom.push_for_target("/cgi-bin/message/send", ScriptedResponse::json(200, R"({"errcode":0})"));
  wecom.push_for_target("/cgi-bin/message/send", ScriptedResponse::json(200, R"({"errcode":0})"));
  handle("wechat:zhangsan", "write a lot");
  const auto sent = wecom_sent_texts(wecom);
  ASSERT_EQ(sent.size(), 3u);
  std::string joined;
  for (const auto& chunk : sent) {
    EXPECT_LE(base::count_chars(chunk), kWecomChunkChars);
    EXPECT_EQ(base::count_chars(chunk) % 50, 49u) << "whole lines only";
    joined += (joined.empty() ? "" : "\n") + chunk;
  }
  EXPECT_EQ(joined, reply);
  const auto first = wecom.requests();
  const auto send = std::find_if(first.begin(), first.end(),
                                 [](const auto& r) { return r.target.starts_with("/cgi-bin/message/send"); });
  ASSERT_NE(send, first.end());
  // The token is the process's cached one, whichever test asked for it first.
  EXPECT_TRUE(send->target.starts_with("/cgi-bin/message/send?access_token=")) << send->target;
  EXPECT_EQ(json::parse(send->body).at("touser"), "zhangsan");
  EXPECT_EQ(json::parse(send->body).at("agentid"), 1000002);

  // The middle chunk is refused: the last one is sent all the same.
  model.push(http::testing::text_reply(reply));
  wecom.push_for_target("/cgi-bin/message/send", ScriptedResponse::json(200, R"({"errcode":0})"));
  wecom.push_for_target("/cgi-bin/message/send", ScriptedResponse::json(200, R"({"errcode":45009,"errmsg":"limit"})"));
  wecom.push_for_target("/cgi-bin/message/send", ScriptedResponse::json(200, R"({"errcode":0})"));
  handle("wechat:zhangsan", "again");
  EXPECT_EQ(wecom_sent_texts(wecom).size(), 6u);
}

}  // namespace
}  // namespace zelt::remote
