// The Telegram message worker against a loopback Bot API: what reaches the inbound handling (the
// cut of an overlong text, a photo's picture), the reply as HTML with or without a forced reply,
// the empty-reply branches, and the turn's media after the answer.
#include "ai/remote/http/telegram_message.hpp"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/remote/testing/bot_testing.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "base/paths.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::remote_http {
namespace {

using http::testing::ScriptedHttpServer;
using http::testing::ScriptedResponse;
using nlohmann::json;

class TelegramMessageTest : public ::testing::Test {
 protected:
  TelegramMessageTest() {
    server_.push_for("typing", ScriptedResponse::json(200, R"({"ok":true})"));
    config::AiConfig snapshot;
    snapshot.remote.telegram_bot_token = "W0RKER";
    session::publish_config_snapshot(*runtime_, snapshot);
  }

  // Runs the worker on `message` of chat `chat_id`; the inbound handling answers `reply`.
  void run(json message, std::string reply, std::int64_t chat_id = 77) {
    TelegramMessageServices services;
    services.client = &client_;
    services.config = [] {
      config::AiConfig config;
      config.prompt_language = config::PromptLanguage::En;
      return config;
    };
    services.typing_wait = [](const remote::StopFlag&, std::chrono::milliseconds) { return false; };
    services.inbound = [this, reply](const config::AiConfig&, std::string_view source, std::string_view text,
                                     std::span<const remote::InboundAttachment> attachments,
                                     std::optional<std::string_view> key) {
      seen_.push_back(Seen{std::string(source), std::string(text), attachments.size(), std::string(key.value_or("-"))});
      return reply;
    };
    handle_telegram_message(TelegramMessageJob{"W0RKER", "telegram:" + std::to_string(chat_id), "update:9",
                                               std::make_shared<const json>(std::move(message)), chat_id},
                            runtime_, services);
  }
  // The requests to the Bot API other than the typing action.
  std::vector<http::testing::RecordedRequest> answers() const {
    std::vector<http::testing::RecordedRequest> found;
    for (auto& request : server_.requests())
      if (!request.target.ends_with("/sendChatAction")) found.push_back(request);
    return found;
  }

  struct Seen {
    std::string source, text;
    std::size_t attachments = 0;
    std::string key;
  };
  ScriptedHttpServer server_;
  zelt::testing::ScopedEnv base_{"ZELT_TELEGRAM_API_BASE", server_.url("")};
  http::HttpClient client_ = remote::testing::direct_bot_client();
  std::shared_ptr<session::RemoteRuntime> runtime_ = session::new_runtime_state();
  std::vector<Seen> seen_;
};

ScriptedResponse telegram_message_sent() { return ScriptedResponse::json(200, R"({"ok":true,"result":{"message_id":3}})"); }

TEST_F(TelegramMessageTest, AMessageWithNeitherTextNorPictureEndsWithoutAWord) {
  run(json{{"chat", {{"id", 4101}}}, {"sticker", {{"file_id", "s"}}}}, "unused", 4101);
  run(json{{"chat", {{"id", 4101}}}, {"text", " \n "}}, "unused", 4101);
  EXPECT_TRUE(seen_.empty());
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_EQ(remote::testing::bot_log_count("chat=4101"), 0u);
}

TEST_F(TelegramMessageTest, TheTextIsCutAfter4000Characters) {
  const std::string exact(4000, 'a');
  const std::string longer = std::string(3999, 'b') + "文字";
  server_.push(telegram_message_sent());
  server_.push(telegram_message_sent());
  run(json{{"chat", {{"id", 77}}}, {"text", exact}}, "ok");
  run(json{{"chat", {{"id", 77}}}, {"text", longer}}, "ok");
  ASSERT_EQ(seen_.size(), 2u);
  EXPECT_EQ(seen_[0].text, exact);
  EXPECT_EQ(seen_[1].text, std::string(3999, 'b') + "文…（消息过长已截断至 4000 字符）");
  EXPECT_EQ(seen_[1].source, "telegram:77");
  EXPECT_EQ(seen_[1].key, "update:9");
}

TEST_F(TelegramMessageTest, APhotoWithoutCaptionReachesTheTurnAsOnePicture) {
  server_.push(ScriptedResponse::json(200, R"({"ok":true,"result":{"file_path":"photos/p.jpg"}})"));
  ScriptedResponse picture;
  picture.headers.push_back({"Content-Type", "image/jpeg"});
  picture.body = {http::testing::Send{"JPEGDATA"}};
  server_.push(std::move(picture));
  server_.push(telegram_message_sent());
  run(json{{"chat", {{"id", 4102}}}, {"photo", {{{"file_id", "big"}}}}}, "a cat", 4102);
  ASSERT_EQ(seen_.size(), 1u);
  EXPECT_EQ(seen_[0].text, "");
  EXPECT_EQ(seen_[0].attachments, 1u);
  std::string logged;
  for (const auto& line : log::read_main_log_tail(50))
    if (line.find("chat=4102") != std::string::npos) logged = line;
  EXPECT_TRUE(logged.ends_with("收到消息: chat=4102, images=1, agent=General Assistant (assistant), mirror=true, desktop=false"))
      << logged;
}

TEST_F(TelegramMessageTest, RepliesAndTheEmptyReplyBranches) {
  const struct {
    const char* name;
    std::string reply;
    bool claimed = false;
    bool direct = false;
    std::optional<json> sent;  // the sendMessage body without chat_id and the link option
    const char* log_line;
  } cases[] = {
      {"html reply", "**hi**", false, false, json{{"text", "<b>hi</b>"}, {"parse_mode", "HTML"}}, nullptr},
      {"forced reply", "<!--tg:force_reply-->Title?", false, false,
       json{{"text", "Title?"}, {"parse_mode", "HTML"}, {"reply_markup", {{"force_reply", true}, {"selective", true}}}}, nullptr},
      {"blank reply", " \n ", false, false, json{{"text", std::string(kTelegramEmptyReplyNotice)}},
       "回合返回空回复: telegram:77（本轮既无终稿也无直发记录"},
      {"claimed by the panel", "", true, false, std::nullopt, "回合终稿为空但面板已认领（约定稍后直发），跳过空回复兜底: telegram:77"},
      {"sent directly", "", false, true, std::nullopt, "回合终稿为空但本轮已直发过内容，跳过空回复兜底: telegram:77"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = answers().size();
    const std::size_t logged = c.log_line ? remote::testing::bot_log_count(c.log_line) : 0;
    if (c.claimed) {
      // No writer of the claim is in this build; the test sets it where the worker reads it.
      const std::lock_guard lock(runtime_->progress.claimed_final.mu);
      runtime_->progress.claimed_final.value.insert("telegram:77");
    }
    if (c.direct) session::book_direct_send(runtime_->progress, "telegram:77", "earlier");
    if (c.sent) server_.push(telegram_message_sent());
    run(json{{"chat", {{"id", 77}}}, {"text", "question"}}, c.reply);
    const auto sent = answers();
    ASSERT_EQ(sent.size(), before + (c.sent ? 1 : 0));
    if (c.sent) {
      EXPECT_EQ(sent.back().target, "/botW0RKER/sendMessage");
      json body = json::parse(sent.back().body);
      EXPECT_EQ(body["chat_id"], 77);
      body.erase("chat_id");
      body.erase("disable_web_page_preview");
      EXPECT_EQ(body, *c.sent);
    }
    if (c.log_line) {
      EXPECT_EQ(remote::testing::bot_log_count(c.log_line), logged + 1);
    }
    EXPECT_FALSE(session::take_claimed_final(runtime_->progress, "telegram:77"));
    EXPECT_FALSE(session::take_direct_sent(runtime_->progress, "telegram:77"));
  }
}

TEST_F(TelegramMessageTest, TheTurnsMediaFollowAlsoAnEmptyReply) {
  const zelt::testing::ScopedTempDir files;
  const std::filesystem::path image = files.path() / "chart.png";
  std::ofstream(image) << "PNG";
  {
    const std::lock_guard lock(runtime_->outbound_media.mu);
    runtime_->outbound_media.value["telegram:77"] = {
        session::OutboundMedia{image.string(), std::nullopt, session::OutboundMediaKind::Image}};
  }
  server_.push(telegram_message_sent());
  server_.push(telegram_message_sent());
  run(json{{"chat", {{"id", 77}}}, {"text", "draw"}}, "");
  const auto sent = answers();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].target, "/botW0RKER/sendMessage");
  EXPECT_EQ(sent[1].target, "/botW0RKER/sendPhoto");
  const std::lock_guard lock(runtime_->outbound_media.mu);
  EXPECT_FALSE(runtime_->outbound_media.value.contains("telegram:77"));
}

}  // namespace
}  // namespace zelt::remote_http
