// The Matrix bot against a loopback homeserver: which events of a sync are taken and in which
// order, the sync position kept across restarts, the own user id asked of the homeserver, and the
// whole loop sending the scripted model's answer into the room.
#include "ai/remote/bots/matrix_sync.hpp"

#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/provider/provider_client_testing.hpp"
#include "ai/remote/inbound.hpp"
#include "ai/remote/remote_cursors.hpp"
#include "ai/remote/testing/bot_testing.hpp"
#include "base/http/http_client.hpp"
#include "base/http/testing/openai_stream_replies.hpp"
#include "base/http/testing/scripted_http_server.hpp"

namespace zelt::remote {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace scripted = http::testing;

json matrix_event(const char* sender, const char* body, const char* msgtype = "m.text",
                  std::optional<const char*> id = std::nullopt, const char* type = "m.room.message") {
  json event = {{"type", type}, {"sender", sender}, {"content", {{"msgtype", msgtype}, {"body", body}}}};
  if (id) event["event_id"] = *id;
  return event;
}

json matrix_sync_reply(const char* next_batch, json rooms) {
  json join = json::object();
  for (auto& [room, events] : rooms.items()) join[room] = {{"timeline", {{"events", events}}}};
  return {{"next_batch", next_batch}, {"rooms", {{"join", join}}}};
}

class MatrixSync : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::remove(remote_cursors_path()); }
  MatrixBotSettings settings(std::string user_id = "@bot:hs") const {
    return {homeserver.url(""), "syt-token", std::move(user_id)};
  }
  scripted::ScriptedHttpServer homeserver;
  http::HttpClient client = testing::direct_bot_client();
};

TEST_F(MatrixSync, TakesOtherUsersTextMessagesRoomByRoomAndResumesAfterARestart) {
  homeserver.push(scripted::ScriptedResponse::json(
      200, matrix_sync_reply("s1", {{"!b:hs", json::array({matrix_event("@carol:hs", "in b", "m.text", "$3")})},
                                    {"!a:hs", json::array({matrix_event("@bot:hs", "my own reply", "m.text", "$0"),
                                                           matrix_event("@alice:hs", "hello", "m.text", "$1"),
                                                           matrix_event("@alice:hs", "a notice", "m.notice", "$n"),
                                                           matrix_event("@alice:hs", "pic.png", "m.image", "$i"),
                                                           matrix_event("@alice:hs", "topic", "m.text", "$t", "m.room.topic"),
                                                           matrix_event("", "no sender"),
                                                           matrix_event("@alice:hs", ""),
                                                           matrix_event("@alice:hs", "no id")})}})
               .dump()));
  const auto first = matrix_sync_once(client, settings(), "@bot:hs");
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, (std::vector<MatrixMessage>{{"!a:hs", "@alice:hs", "hello", "$1"},
                                                {"!a:hs", "@alice:hs", "no id", std::nullopt},
                                                {"!b:hs", "@carol:hs", "in b", "$3"}}));
  // A restarted bot syncs from the stored position: the history is not answered again.
  homeserver.push(scripted::ScriptedResponse::json(200, R"({"rooms":{}})"));
  EXPECT_TRUE(matrix_sync_once(client, settings(), "@bot:hs")->empty());
  homeserver.push(scripted::ScriptedResponse::json(500, R"({"errcode":"M_UNKNOWN"})"));
  EXPECT_EQ(matrix_sync_once(client, settings(), "@bot:hs"), std::nullopt);
  // A position the homeserver no longer knows is dropped: the next sync starts from the beginning,
  // and of the history it brings again only the message never handled is taken.
  homeserver.push(scripted::ScriptedResponse::json(400, R"({"errcode":"M_UNKNOWN_POS"})"));
  EXPECT_EQ(matrix_sync_once(client, settings(), "@bot:hs"), std::nullopt);
  EXPECT_GE(testing::bot_log_count("同步位置被拒绝（HTTP 400），下次从头同步"), 1u);
  homeserver.push(scripted::ScriptedResponse::json(
      200, matrix_sync_reply("s2", {{"!a:hs", json::array({matrix_event("@alice:hs", "hello", "m.text", "$1"),
                                                          matrix_event("@alice:hs", "later", "m.text", "$4")})}})
               .dump()));
  EXPECT_EQ(matrix_sync_once(client, settings(), "@bot:hs"),
            (std::vector<MatrixMessage>{{"!a:hs", "@alice:hs", "later", "$4"}}));
  const auto requests = homeserver.requests();
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[0].target, "/_matrix/client/v3/sync?timeout=30000");
  EXPECT_EQ(requests[1].target, "/_matrix/client/v3/sync?since=s1&timeout=30000");
  EXPECT_EQ(requests[2].target, "/_matrix/client/v3/sync?since=s1&timeout=30000");
  EXPECT_EQ(requests[3].target, "/_matrix/client/v3/sync?since=s1&timeout=30000");
  EXPECT_EQ(requests[4].target, "/_matrix/client/v3/sync?timeout=30000");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer syt-token");
  // Another account of the same homeserver starts from the beginning.
  homeserver.push(scripted::ScriptedResponse::json(200, R"({"next_batch":"t1"})"));
  MatrixBotSettings other = settings();
  other.access_token = "syt-other";
  EXPECT_TRUE(matrix_sync_once(client, other, "@other:hs"));
  EXPECT_EQ(homeserver.requests().back().target, "/_matrix/client/v3/sync?timeout=30000");
}

TEST_F(MatrixSync, WithoutAUserIdTheBotAsksWhoItIsAndAnswersIntoTheRoom) {
  scripted::ScriptedHttpServer model;
  config::AiConfig config = provider::client_testing::loopback_config(model);
  config.remote.remote_mirror_desktop_session = false;
  const auto runtime = session::new_runtime_state();
  model.push(scripted::text_reply("the build is green"));

  homeserver.push(scripted::ScriptedResponse::json(200, R"({"user_id":"@bot:hs"})"));
  homeserver.push(scripted::ScriptedResponse::json(
      200, matrix_sync_reply("s9", {{"!r:hs", json::array({matrix_event("@bot:hs", "an earlier reply", "m.text", "$0"),
                                                          matrix_event("@alice:hs", "how is the build?", "m.text",
                                                                       "$e1")})}})
               .dump()));
  homeserver.push_for("the build is green", scripted::ScriptedResponse::json(200, R"({"event_id":"$r"})"));
  std::vector<std::string> sources;
  const BotInbound inbound = [&](std::string_view source, std::string_view text, std::optional<std::string_view> key) {
    EXPECT_EQ(key, "event:$e1");
    sources.emplace_back(source);
    return handle_remote_inbound(runtime, config, source, text, {}, key);
  };
  std::vector<scripted::RecordedRequest> posts;
  {
    std::jthread bot([&](std::stop_token stop) { run_matrix_sync(settings(""), inbound, client, 10ms, stop); });
    posts = testing::bot_requests_when_sent(homeserver, [](const auto& r) { return r.method == "POST"; });
  }
  const auto requests = homeserver.requests();
  ASSERT_GE(requests.size(), 3u);
  EXPECT_EQ(requests[0].target, "/_matrix/client/v3/account/whoami");
  EXPECT_EQ(requests[1].target, "/_matrix/client/v3/sync?timeout=30000");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].target, "/_matrix/client/v3/rooms/%21r%3Ahs/send/m.room.message");
  EXPECT_EQ(posts[0].header("Authorization"), "Bearer syt-token");
  EXPECT_EQ(json::parse(posts[0].body), json({{"msgtype", "m.text"}, {"body", "the build is green"}}));
  EXPECT_EQ(sources, std::vector<std::string>{"matrix:!r:hs"});
}

TEST_F(MatrixSync, AnEmptyReplySendsNothing) {
  const BotInbound silent = [](std::string_view, std::string_view, std::optional<std::string_view>) {
    return std::string();
  };
  matrix_reply_worker(silent, client, settings(), {"!r:hs", "@alice:hs", "hi", std::nullopt});
  EXPECT_TRUE(homeserver.requests().empty());
}

}  // namespace
}  // namespace zelt::remote
