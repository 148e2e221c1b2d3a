#include "ai/remote/chat_send.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>

#include <nlohmann/json.hpp>

#include "ai/remote/platform_endpoints.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "base/testing/scoped_temp_dir.hpp"
#include "log/log.hpp"

namespace zelt::remote {
namespace {

using http::testing::ScriptedHttpServer;
using http::testing::ScriptedResponse;
using nlohmann::json;

constexpr std::int64_t kChatSendChat = -1001234;

bool chat_send_log_holds(std::string_view text) {
  for (const auto& logged : log::read_main_log_tail(200))
    if (logged.find(text) != std::string::npos) return true;
  return false;
}

http::HttpClient chat_send_client() {
  http::HttpClientOptions options;
  options.proxy.mode = http::ProxyMode::None;
  return http::HttpClient(options);
}

// A loopback Telegram: each test scripts the replies and reads back the requests.
class ChatSendTest : public ::testing::Test {
 protected:
  std::string address() const { return server_.url("/botT0KEN/sendMessage"); }
  void accept(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) server_.push(ScriptedResponse::json(200, R"({"ok":true})"));
  }
  std::vector<json> bodies() const {
    std::vector<json> out;
    for (const auto& r : server_.requests()) out.push_back(json::parse(r.body));
    return out;
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& body : bodies()) out.push_back(body.at("text").get<std::string>());
    return out;
  }
  static json message(std::string text, bool html = false, bool force_reply = false) {
    json body = {{"chat_id", kChatSendChat}, {"text", std::move(text)}, {"disable_web_page_preview", true}};
    if (html) body["parse_mode"] = "HTML";
    if (force_reply) body["reply_markup"] = {{"force_reply", true}, {"selective", true}};
    return body;
  }

  ScriptedHttpServer server_;
  http::HttpClient client_ = chat_send_client();
};

TEST(ChatSendEndpoints, TelegramBaseIsTrimmedAndFallsBack) {
  const struct {
    std::optional<std::string> value;
    const char* expected;
  } cases[] = {
      {"  http://127.0.0.1:9/tg//  ", "http://127.0.0.1:9/tg"},
      {"///", "https://api.telegram.org"},
      {" \t ", "https://api.telegram.org"},
      {std::nullopt, "https://api.telegram.org"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.value_or("(unset)"));
    zelt::testing::ScopedEnv env("ZELT_TELEGRAM_API_BASE", c.value);
    EXPECT_EQ(telegram_api_base(), c.expected);
  }
  zelt::testing::ScopedEnv unset("ZELT_ILINK_API_BASE", std::nullopt);
  EXPECT_EQ(platform_endpoint(PlatformEndpoint::IlinkApi), "");
  zelt::testing::ScopedEnv ilink("ZELT_ILINK_API_BASE", "http://gw/");
  EXPECT_EQ(platform_endpoint(PlatformEndpoint::IlinkApi), "http://gw");
}

TEST(ChatSendSplit, CutsAtLineFeedsButNotAtTheStart) {
  const struct {
    const char* text;
    std::size_t max;
    std::vector<std::string> chunks;
  } cases[] = {
      {"a\nb", 2, {"a", "b"}},
      {"\nabc", 2, {"\na", "bc"}},
      {"", 2, {""}},
      {"ab", 2, {"ab"}},
      {"ab  \n\n\ncd e", 4, {"ab", "cd e"}},
      {"   \n  x", 3, {"  x"}},
      {"äöüß", 3, {"äöü", "ß"}},
      {"keep whole", 0, {"keep whole"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(split_text_chunks(c.text, c.max), c.chunks);
  }
}

TEST_F(ChatSendTest, PlainTextGoesInChunksWithTheMarkerOnTheLast) {
  accept(2);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(telegram_send_plain(client_, address(), kChatSendChat, std::string(3901, 'a'), ForceReply::On));
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(120));
  EXPECT_EQ(bodies(), (std::vector{message(std::string(3900, 'a')), message("a", false, true)}));
  EXPECT_EQ(server_.requests().at(0).target, "/botT0KEN/sendMessage");
}

TEST_F(ChatSendTest, PlainTextOfBlanksAndRefusalsFails) {
  EXPECT_FALSE(telegram_send_plain(client_, address(), kChatSendChat, "  \n ", ForceReply::Off));
  EXPECT_TRUE(server_.requests().empty());
  server_.push(ScriptedResponse::json(400, R"({"ok":false,"description":"Bad Request"})"));
  EXPECT_FALSE(telegram_send_plain(client_, address(), kChatSendChat, "hi", ForceReply::Off));
}

TEST_F(ChatSendTest, MarkdownFittingOneMessageGoesWhole) {
  accept(1);
  EXPECT_TRUE(telegram_send_markdown(client_, address(), kChatSendChat, std::string(3900, 'a'), TelegramFormat::Html,
                                     ForceReply::On));
  EXPECT_EQ(bodies(), std::vector{message(std::string(3900, 'a'), true, true)});
}

TEST_F(ChatSendTest, LongMarkdownIsCutBySourceLinesAndHardCut) {
  accept(2);
  const auto text = std::string(2000, 'a') + "\n" + std::string(1900, 'b');  // renders to 3901
  EXPECT_TRUE(telegram_send_markdown(client_, address(), kChatSendChat, text, TelegramFormat::Html, ForceReply::Off));
  EXPECT_EQ(bodies(), (std::vector{message(std::string(2000, 'a'), true), message(std::string(1900, 'b'), true)}));

  ScriptedHttpServer single;
  for (int i = 0; i < 2; ++i) single.push(ScriptedResponse::json(200, R"({"ok":true})"));
  EXPECT_TRUE(telegram_send_markdown(client_, single.url("/s"), kChatSendChat, std::string(4000, 'x'),
                                     TelegramFormat::Html, ForceReply::Off));
  ASSERT_EQ(single.requests().size(), 2u);
  EXPECT_EQ(json::parse(single.requests()[0].body)["text"], std::string(3900, 'x'));
  EXPECT_EQ(json::parse(single.requests()[1].body)["text"], std::string(100, 'x'));
}

TEST_F(ChatSendTest, LongFencedBlockShowsAWholeCodeBlockInEveryPiece) {
  std::string text = "intro\n~~~py run\n";
  for (int i = 0; i < 150; ++i) text += "print('line " + std::to_string(i) + "')  # padding padding\n";
  text += "~~~\nafter";
  accept(4);
  EXPECT_TRUE(telegram_send_markdown(client_, address(), kChatSendChat, text, TelegramFormat::Html, ForceReply::Off));
  const auto sent = texts();
  ASSERT_GE(sent.size(), 2u);
  for (std::size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(i);
    const auto open = sent[i].find("<pre><code class=\"language-py\">");
    ASSERT_NE(open, std::string::npos);
    EXPECT_EQ(sent[i].find("<pre>", open + 1), std::string::npos);
    EXPECT_NE(sent[i].find("</code></pre>", open), std::string::npos);
    EXPECT_EQ(sent[i].find("~~~"), std::string::npos);
    EXPECT_LE(sent[i].size(), 3900u);
  }
  EXPECT_TRUE(sent.front().starts_with("intro\n"));
  EXPECT_TRUE(sent.back().ends_with("</code></pre>\nafter"));
  EXPECT_NE(sent[1].find("print(&#39;line "), std::string::npos);
}

TEST_F(ChatSendTest, RefusedHtmlPieceArrivesAsPlainText) {
  server_.push(ScriptedResponse::json(400, R"({"ok":false,"description":"can't parse entities"})"));
  accept(1);
  EXPECT_TRUE(telegram_send_markdown(client_, address(), kChatSendChat, "**a** &lt; x \"q\" <b>", TelegramFormat::Html,
                                     ForceReply::On));
  EXPECT_EQ(bodies(), (std::vector{message("<b>a</b> &amp;lt; x \"q\" &lt;b&gt;", true, true),
                                   message("a < x \"q\" <b>", false, true)}));
  EXPECT_TRUE(chat_send_log_holds("[telegram] sendMessage 被拒: can't parse entities"));
  EXPECT_FALSE(chat_send_log_holds("T0KEN"));

  ScriptedHttpServer refusing;
  for (int i = 0; i < 2; ++i) refusing.push(ScriptedResponse::json(400, R"({"ok":false})"));
  EXPECT_FALSE(telegram_send_markdown(client_, refusing.url("/r"), kChatSendChat, "x", TelegramFormat::Html,
                                      ForceReply::Off));
}

TEST_F(ChatSendTest, ReturningIdAndEdit) {
  server_.push(ScriptedResponse::json(200, R"({"ok":true,"result":{}})"));
  server_.push(ScriptedResponse::json(200, R"({"ok":true,"result":{"message_id":77}})"));
  server_.push(ScriptedResponse::json(200, R"({"ok":true,"result":{"message_id":"77"}})"));
  server_.push(ScriptedResponse::json(200, R"({"ok":true})"));
  server_.push(ScriptedResponse::text(502, "gateway down"));
  EXPECT_EQ(telegram_send_returning_id(client_, address(), kChatSendChat, "status"), std::nullopt);
  EXPECT_EQ(telegram_send_returning_id(client_, address(), kChatSendChat, "status"), 77);
  EXPECT_EQ(telegram_send_returning_id(client_, address(), kChatSendChat, "status"), std::nullopt);
  EXPECT_TRUE(telegram_edit_message(client_, server_.url("/botT/editMessageText"), kChatSendChat, 77, "new"));
  EXPECT_FALSE(telegram_edit_message(client_, server_.url("/botT/editMessageText"), kChatSendChat, 77, "new"));
  const auto sent = bodies();
  EXPECT_EQ(sent[0], message("status"));
  EXPECT_EQ(sent[3], (json{{"chat_id", kChatSendChat},
                           {"message_id", 77},
                           {"text", "new"},
                           {"disable_web_page_preview", true}}));
}

// The parts of a multipart form body: name → (headers block, content).
std::map<std::string, std::pair<std::string, std::string>> chat_send_form_parts(const http::testing::RecordedRequest& r) {
  const auto type = std::string(r.header("Content-Type").value_or(""));
  const auto boundary = "--" + type.substr(type.find("boundary=") + 9);
  std::map<std::string, std::pair<std::string, std::string>> parts;
  std::size_t at = r.body.find(boundary);
  while (at != std::string::npos) {
    at += boundary.size();
    if (r.body.compare(at, 2, "--") == 0) break;
    const auto head_end = r.body.find("\r\n\r\n", at);
    const auto next = r.body.find("\r\n" + boundary, head_end);
    const auto head = r.body.substr(at + 2, head_end - at - 2);
    const auto name_at = head.find("name=\"") + 6;
    parts[head.substr(name_at, head.find('"', name_at) - name_at)] = {head, r.body.substr(head_end + 4, next - head_end - 4)};
    at = next + 2;
  }
  return parts;
}

TEST_F(ChatSendTest, MediaUploadSendsFormParts) {
  zelt::testing::ScopedTempDir dir;
  const auto file = dir / "chart.PNG";
  std::ofstream(file, std::ios::binary) << std::string("\x89PNG\r\n\0x", 8);
  server_.push(ScriptedResponse::json(200, R"({"ok":true})"));
  server_.push(ScriptedResponse::json(200, R"({"ok":true})"));
  server_.push(ScriptedResponse::json(400, R"({"ok":false})"));
  const auto bot = server_.url("/botT0KEN");

  EXPECT_TRUE(telegram_send_media(client_, bot, kChatSendChat, "photo", file.string(), std::string(1000, 'c')));
  EXPECT_TRUE(telegram_send_media(client_, bot, kChatSendChat, "document", file.string(), std::string(" \t")));
  EXPECT_FALSE(telegram_send_media(client_, bot, kChatSendChat, "photo", file.string(), std::nullopt));
  EXPECT_FALSE(telegram_send_media(client_, bot, kChatSendChat, "photo", (dir / "missing.png").string(), "x"));
  EXPECT_FALSE(telegram_send_media(client_, bot, kChatSendChat, "photo", dir.path().string(), "x"));
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_TRUE(chat_send_log_holds("[telegram] 读取文件失败: No such file or directory"));
  EXPECT_TRUE(chat_send_log_holds("[telegram] photo 发送被拒"));
  EXPECT_FALSE(chat_send_log_holds("T0KEN"));

  EXPECT_EQ(requests[0].target, "/botT0KEN/sendPhoto");
  auto parts = chat_send_form_parts(requests[0]);
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts["chat_id"].second, "-1001234");
  EXPECT_EQ(parts["photo"].first,
            "Content-Disposition: form-data; name=\"photo\"; filename=\"chart.PNG\"\r\nContent-Type: image/png");
  EXPECT_EQ(parts["photo"].second, std::string("\x89PNG\r\n\0x", 8));
  EXPECT_EQ(parts["caption"].second, std::string(900, 'c'));

  EXPECT_EQ(requests[1].target, "/botT0KEN/sendDocument");
  parts = chat_send_form_parts(requests[1]);
  EXPECT_EQ(parts.size(), 2u);
  EXPECT_FALSE(parts.contains("caption"));
}

TEST(ChatSendSlack, PostsWithTheBotTokenToTheConfiguredBase) {
  ScriptedHttpServer server;
  server.push(ScriptedResponse::json(200, R"({"ok":true})"));
  zelt::testing::ScopedEnv env("ZELT_SLACK_API_BASE", server.url("/api/"));
  const auto client = chat_send_client();
  const auto response = slack_post_message(client, "xoxb-1", "C42", "hello");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->body, R"({"ok":true})");
  const auto request = server.requests().at(0);
  EXPECT_EQ(request.target, "/api/chat.postMessage");
  EXPECT_EQ(request.header("Authorization"), "Bearer xoxb-1");
  EXPECT_EQ(json::parse(request.body), (json{{"channel", "C42"}, {"text", "hello"}}));
}

}  // namespace
}  // namespace zelt::remote
