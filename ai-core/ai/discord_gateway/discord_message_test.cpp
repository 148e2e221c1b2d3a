// The task of one created Discord message against a loopback REST fake: which messages are
// dropped and which reach the inbound handling (and as which source, text and message key), the
// cut of an overlong text, a guild channel's confirmation kept to the turn's initiator, and the
// reply posted in chunks of 2000 characters whatever Discord answers.
#include "ai/discord_gateway/discord_message.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/remote/testing/bot_testing.hpp"
#include "ai/session/remote_phase.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::discord_gateway {
namespace {

using http::testing::ScriptedHttpServer;
using http::testing::ScriptedResponse;
using nlohmann::json;

class DiscordMessageTest : public ::testing::Test {
 protected:
  DiscordMessageTest() { rest_.answer_target("/messages", ScriptedResponse::json(200, R"({"id":"r"})")); }

  // Runs the task on `message`; the inbound handling answers `reply`.
  void run(const json& message, std::string reply = "ok") {
    DiscordMessageServices services;
    services.client = &client_;
    services.config = [this] {
      config::AiConfig config;
      config.remote.discord_channel_ids = channel_ids_;
      return config;
    };
    services.inbound = [this, reply](const config::AiConfig&, std::string_view source, std::string_view text,
                                     std::span<const remote::InboundAttachment> attachments,
                                     std::optional<std::string_view> key) {
      seen_.push_back(Seen{std::string(source), std::string(text), attachments.size(), std::string(key.value_or("-"))});
      return reply;
    };
    handle_discord_message("B0T", std::make_shared<const json>(message), runtime_, services);
  }
  // The reply posts, in order.
  std::vector<http::testing::RecordedRequest> posts() const {
    std::vector<http::testing::RecordedRequest> found;
    for (auto& request : rest_.requests())
      if (request.method == "POST") found.push_back(request);
    return found;
  }

  struct Seen {
    std::string source, text;
    std::size_t attachments = 0;
    std::string key;
  };
  ScriptedHttpServer rest_;
  zelt::testing::ScopedEnv base_{"ZELT_DISCORD_API_BASE", rest_.url("")};
  http::HttpClient client_ = remote::testing::direct_bot_client();
  std::shared_ptr<session::RemoteRuntime> runtime_ = session::new_runtime_state();
  std::string channel_ids_;
  std::vector<Seen> seen_;
};

json discord_guild_message(const char* channel, const char* author, const char* content) {
  return json{{"id", "m1"}, {"channel_id", channel}, {"guild_id", "g1"}, {"author", {{"id", author}}}, {"content", content}};
}

TEST(DiscordChannelList, SplitsAtCommasSemicolonsAndSpaces) {
  EXPECT_EQ(discord_channel_list("111,222; 333"), (std::vector<std::string>{"111", "222", "333"}));
  EXPECT_EQ(discord_channel_list(" ;, "), std::vector<std::string>{});
  EXPECT_EQ(discord_channel_list("42"), std::vector<std::string>{"42"});
}

TEST_F(DiscordMessageTest, WhatIsAnsweredAndAsWhichSource) {
  channel_ids_ = "111,222; 333";
  rest_.answer_target("/img.png", ScriptedResponse::text(200, "picture-bytes", "image/png"));
  const std::string image_url = rest_.url("/img.png");
  const struct {
    const char* name;
    json message;
    std::optional<Seen> seen;  // none: dropped without a word
  } cases[] = {
      {"a bot's direct message",
       json{{"channel_id", "d1"}, {"author", {{"id", "u1"}, {"bot", true}}}, {"content", "hi"}}, std::nullopt},
      {"a bot in an allowed channel",
       json{{"channel_id", "222"}, {"guild_id", "g1"}, {"author", {{"id", "u1"}, {"bot", true}}}, {"content", "hi"}},
       std::nullopt},
      {"no channel", json{{"author", {{"id", "u1"}}}, {"content", "hi"}}, std::nullopt},
      {"a channel that is no text", json{{"channel_id", 222}, {"author", {{"id", "u1"}}}, {"content", "hi"}},
       std::nullopt},
      {"an allowed guild channel", discord_guild_message("222", "u1", "hi"), Seen{"discord:222", "hi", 0, "message:m1"}},
      {"a guild channel not listed", discord_guild_message("444", "u1", "hi"), std::nullopt},
      {"a direct message, whatever the list",
       json{{"id", "m2"}, {"channel_id", "d9"}, {"author", {{"id", "u1"}, {"bot", false}}}, {"content", "yo"}},
       Seen{"discord-dm:u1", "yo", 0, "message:m2"}},
      {"a null guild is a direct message",
       json{{"channel_id", "444"}, {"guild_id", nullptr}, {"author", {{"id", "u2"}}}, {"content", "dm"}},
       Seen{"discord-dm:u2", "dm", 0, "-"}},
      {"no author id", json{{"id", 7}, {"channel_id", "d3"}, {"author", {{"name", "x"}}}, {"content", "anon"}},
       Seen{"discord-dm:", "anon", 0, "-"}},
      {"blanks only", json{{"channel_id", "d1"}, {"author", {{"id", "u1"}}}, {"content", " \n\t "}}, std::nullopt},
      {"an image only",
       json{{"channel_id", "d1"},
            {"author", {{"id", "u1"}}},
            {"content", ""},
            {"attachments", {{{"url", image_url}, {"filename", "p.png"}, {"content_type", "image/png"}}}}},
       Seen{"discord-dm:u1", "", 1, "-"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    seen_.clear();
    const std::size_t before = posts().size();
    run(c.message);
    if (!c.seen) {
      EXPECT_TRUE(seen_.empty());
      EXPECT_EQ(posts().size(), before);
      continue;
    }
    ASSERT_EQ(seen_.size(), 1u);
    EXPECT_EQ(seen_[0].source, c.seen->source);
    EXPECT_EQ(seen_[0].text, c.seen->text);
    EXPECT_EQ(seen_[0].attachments, c.seen->attachments);
    EXPECT_EQ(seen_[0].key, c.seen->key);
    ASSERT_EQ(posts().size(), before + 1);
    const auto post = posts().back();
    EXPECT_EQ(post.target, "/api/v10/channels/" + c.message["channel_id"].get<std::string>() + "/messages");
    EXPECT_EQ(post.header("Authorization"), "Bot B0T");
    EXPECT_EQ(json::parse(post.body), (json{{"content", "ok"}}));
  }
}

TEST_F(DiscordMessageTest, AnOverlongTextIsCutAndLoggedByItsBytes) {
  run(json{{"channel_id", "d1"}, {"author", {{"id", "u1"}}}, {"content", std::string(4000, 'a')}});
  ASSERT_EQ(seen_.size(), 1u);
  EXPECT_EQ(seen_[0].text, std::string(4000, 'a')) << "exactly 4000 characters pass whole";
  const std::string cut = std::string(3999, 'a') + "é" + "…（消息过长已截断）";
  const std::string line = "收到消息 channel=d1 len=" + std::to_string(cut.size());
  const std::size_t logged = remote::testing::bot_log_count(line);
  run(json{{"channel_id", "d1"}, {"author", {{"id", "u1"}}}, {"content", std::string(3999, 'a') + "é€"}});
  ASSERT_EQ(seen_.size(), 2u);
  EXPECT_EQ(seen_[1].text, cut);
  EXPECT_EQ(remote::testing::bot_log_count(line), logged + 1);
}

TEST_F(DiscordMessageTest, OnlyTheInitiatorMayConfirmInAGuildChannel) {
  const std::string source = "discord:222";
  run(discord_guild_message("222", "alice", "start the job"));
  ASSERT_EQ(seen_.size(), 1u);
  {
    const std::lock_guard lock(runtime_->busy_turns.mu);
    runtime_->busy_turns.value[source] = session::BusyEntry{};
  }
  ASSERT_TRUE(session::set_remote_phase(runtime_->phases, source, std::nullopt, session::RemotePhase::BusyTurn));
  ASSERT_TRUE(session::set_remote_phase(runtime_->phases, source, std::nullopt, session::RemotePhase::AwaitingConfirm));

  run(discord_guild_message("222", "bob", "1"));
  EXPECT_EQ(seen_.size(), 1u) << "another member's confirmation is not passed on";
  EXPECT_EQ(json::parse(posts().back().body)["content"],
            "⛔ 仅本轮发起者可确认工具调用 / Only the user who started this turn can confirm.");
  run(discord_guild_message("222", "bob", "what is going on?"));
  EXPECT_EQ(seen_.size(), 2u) << "what is no confirmation passes";
  run(discord_guild_message("222", "alice", "1"));
  ASSERT_EQ(seen_.size(), 3u);
  EXPECT_EQ(seen_[2].text, "1");
}

TEST_F(DiscordMessageTest, TheReplyGoesOutInChunksWhateverDiscordAnswers) {
  run(json{{"channel_id", "d1"}, {"author", {{"id", "u1"}}}, {"content", "long"}}, std::string(4500, 'x'));
  std::vector<std::size_t> sizes;
  for (const auto& post : posts()) sizes.push_back(json::parse(post.body)["content"].get<std::string>().size());
  EXPECT_EQ(sizes, (std::vector<std::size_t>{2000, 2000, 500}));

  // The force-reply marker goes and the Markdown is made plain.
  run(json{{"channel_id", "d1"}, {"author", {{"id", "u1"}}}, {"content", "t"}}, "<!--tg:force_reply-->**bold** title");
  EXPECT_EQ(json::parse(posts().back().body)["content"], "bold title");

  // An empty reply is posted as it is, and Discord's refusal changes nothing.
  rest_.push_for_target("/messages", ScriptedResponse::json(400, R"({"message":"Cannot send an empty message"})"));
  run(json{{"channel_id", "d2"}, {"author", {{"id", "u1"}}}, {"content", "t"}}, "");
  EXPECT_EQ(posts().back().target, "/api/v10/channels/d2/messages");
  EXPECT_EQ(json::parse(posts().back().body), (json{{"content", ""}}));
  EXPECT_EQ(posts().size(), 5u);
}

TEST_F(DiscordMessageTest, AFailedInboundHandlingAnswersInternalError) {
  DiscordMessageServices services;
  services.client = &client_;
  services.config = [] { return config::AiConfig{}; };
  services.inbound = [](const config::AiConfig&, std::string_view, std::string_view,
                        std::span<const remote::InboundAttachment>, std::optional<std::string_view>) -> std::string {
    throw std::runtime_error("worker failed");
  };
  handle_discord_message("B0T", std::make_shared<const json>(json{{"channel_id", "d1"}, {"author", {{"id", "u"}}},
                                                                  {"content", "hi"}}),
                         runtime_, services);
  ASSERT_EQ(posts().size(), 1u);
  EXPECT_EQ(json::parse(posts()[0].body)["content"], "内部错误");
}

}  // namespace
}  // namespace zelt::discord_gateway
