// The iLink client against a loopback gateway: the requests it sends (paths, headers, bodies), the
// error rule and the failure order of each call, the QR-code calls' status check before the body,
// the reader of poll replies, and the UIN header value.
#include "ai/remote/ilink_client.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/remote/testing/bot_testing.hpp"
#include "ai/secret_guard/binary_text.hpp"
#include "base/http/testing/closed_port.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::remote {
namespace {

using http::testing::ScriptedHttpServer;
using http::testing::ScriptedResponse;
using nlohmann::json;

// The error text of a failed call, or "ok".
template <typename T>
std::string ilink_outcome(const Result<T>& result) {
  return result ? std::string("ok") : result.error().message;
}

class IlinkClientTest : public ::testing::Test {
 protected:
  // The one request the gateway received.
  http::testing::RecordedRequest only_request() const {
    const auto requests = server_.requests();
    EXPECT_EQ(requests.size(), 1u);
    return requests.empty() ? http::testing::RecordedRequest{} : requests.back();
  }

  ScriptedHttpServer server_;
  zelt::testing::ScopedEnv base_{"ZELT_ILINK_API_BASE", server_.url("/")};
  http::HttpClient client_ = testing::direct_bot_client();
};

TEST_F(IlinkClientTest, ThePollSendsTheBotHeadersAndReadsTheGatewaysErrors) {
  server_.push(ScriptedResponse::json(200, R"({"ret":0,"get_updates_buf":"next","msgs":[]})"));
  const auto first = ilink_get_updates(client_, "bot-tok", "");
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->cursor, "next");
  const auto request = only_request();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/ilink/bot/getupdates");
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  EXPECT_EQ(request.header("AuthorizationType"), "ilink_bot_token");
  EXPECT_EQ(request.header("Authorization"), "Bearer bot-tok");
  const std::string uin(request.header("X-WECHAT-UIN").value_or(""));
  const auto digits = secret_guard::base64_decode(uin);
  ASSERT_TRUE(digits) << uin;
  EXPECT_FALSE(digits->empty());
  EXPECT_EQ(digits->find_first_not_of("0123456789"), std::string::npos) << *digits;
  EXPECT_EQ(json::parse(request.body), (json{{"base_info", {{"channel_version", "1.0.0"}}}, {"get_updates_buf", ""}}));

  const struct {
    int status;
    const char* body;
    const char* outcome;
    const char* cursor;
  } cases[] = {
      {200, R"({"ret":-14,"errmsg":"fine really"})", "会话过期 (-14)，请重新扫码", ""},
      {200, R"({"ret":5,"errmsg":"busy"})", "iLink 错误 (ret=5): busy", ""},
      {200, R"({"ret":5,"errmsg":7})", "iLink 错误 (ret=5): 未知错误", ""},
      {200, R"({"ret":0,"get_updates_buf":"c0"})", "ok", "c0"},
      {200, R"({"get_updates_buf":"c1"})", "ok", "c1"},
      {200, R"({"ret":"5","get_updates_buf":"c2"})", "ok", "c2"},
      {200, R"({"ret":0})", "ok", ""},
      {200, R"({"get_updates_buf":42})", "ok", ""},
      // The HTTP status is not looked at.
      {502, R"({"get_updates_buf":"c3"})", "ok", "c3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    server_.push(ScriptedResponse::json(c.status, c.body));
    const auto polled = ilink_get_updates(client_, "bot-tok", "c");
    EXPECT_EQ(ilink_outcome(polled), c.outcome);
    if (polled) {
      EXPECT_EQ(polled->cursor, c.cursor);
    }
  }
  EXPECT_EQ(json::parse(server_.requests().back().body)["get_updates_buf"], "c");

  server_.push(ScriptedResponse::text(200, "<html>"));
  EXPECT_TRUE(ilink_outcome(ilink_get_updates(client_, "bot-tok", "")).starts_with("解析失败: "));
  const zelt::testing::ScopedEnv closed{
      "ZELT_ILINK_API_BASE", "http://127.0.0.1:" + std::to_string(http::testing::closed_loopback_port())};
  const std::string lost = ilink_outcome(ilink_get_updates(client_, "bot-tok", ""));
  EXPECT_TRUE(lost.starts_with("长轮询失败: ")) << lost;
  EXPECT_EQ(lost.find("bot-tok"), std::string::npos);
}

TEST_F(IlinkClientTest, ASendCarriesOneTextItemAndFailsOnErrcodes) {
  server_.push(ScriptedResponse::json(200, R"({"ret":0,"errcode":0})"));
  ASSERT_EQ(ilink_outcome(ilink_send_text(client_, "bot-tok", "ctx-1", "wxid_peer", "你好")), "ok");
  const auto request = only_request();
  EXPECT_EQ(request.target, "/ilink/bot/sendmessage");
  EXPECT_EQ(request.header("Authorization"), "Bearer bot-tok");
  json body = json::parse(request.body);
  const std::string client_id = body["msg"]["client_id"];
  EXPECT_TRUE(client_id.starts_with("zelt-agent-")) << client_id;
  EXPECT_GT(std::stoll(client_id.substr(11)), 1'700'000'000'000LL);
  body["msg"].erase("client_id");
  EXPECT_EQ(body, (json{{"msg",
                         {{"from_user_id", ""},
                          {"to_user_id", "wxid_peer"},
                          {"message_type", 2},
                          {"message_state", 2},
                          {"context_token", "ctx-1"},
                          {"item_list", {{{"type", 1}, {"text_item", {{"text", "你好"}}}}}}}},
                        {"base_info", {{"channel_version", "1.0.0"}}}}));

  const struct {
    const char* body;
    const char* outcome;
  } cases[] = {
      {R"({"ret":0,"errcode":-1})", "发送错误: 未知错误 (errcode=-1)"},
      {R"({"errcode":3,"errmsg":"bad peer"})", "发送错误: bad peer (errcode=3)"},
      {R"({"errcode":"3"})", "ok"},
      {R"({"ret":-14,"errcode":-1})", "会话过期 (-14)，请重新扫码"},
      {R"({"ret":9})", "iLink 错误 (ret=9): 未知错误"},
      {R"({})", "ok"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    server_.push(ScriptedResponse::json(200, c.body));
    EXPECT_EQ(ilink_outcome(ilink_send_text(client_, "bot-tok", "ctx", "u", "t")), c.outcome);
  }
  server_.push(ScriptedResponse::text(200, "nope"));
  EXPECT_TRUE(ilink_outcome(ilink_send_text(client_, "bot-tok", "ctx", "u", "t")).starts_with("解析失败: "));
}

TEST_F(IlinkClientTest, TheQrCodeCallsCheckTheStatusFirstAndReadTheirFields) {
  const struct {
    int status;
    const char* body;
    const char* outcome;
    const char* image;
  } codes[] = {
      {200, R"({"qrcode":"Q1","qrcode_img_content":"data:image/png;base64,AA","qrcode_url":"u"})", "ok",
       "data:image/png;base64,AA"},
      {200, R"({"qrcode":"Q1","qrcode_url":"https://qr/u"})", "ok", "https://qr/u"},
      {200, R"({"qrcode":"Q1","qrcode_img_content":null,"qrcode_url":"https://qr/u"})", "ok", ""},
      {200, R"({"qrcode":"Q1"})", "ok", ""},
      {404, R"({"qrcode":"Q1"})", "HTTP 404 Not Found", ""},
      {200, R"({"ret":2,"errmsg":"limit"})", "iLink 错误 (ret=2): limit", ""},
      {200, R"({"qrcode":5})", "qrcode 字段缺失", ""},
      {200, "[]", "qrcode 字段缺失", ""},
  };
  for (const auto& c : codes) {
    SCOPED_TRACE(c.body);
    server_.push(ScriptedResponse::json(c.status, c.body));
    const auto code = ilink_get_bot_qrcode(client_);
    EXPECT_EQ(ilink_outcome(code), c.outcome);
    if (code) {
      EXPECT_EQ(code->qrcode, "Q1");
      EXPECT_EQ(code->image, c.image);
    }
  }
  const auto asked = server_.requests().front();
  EXPECT_EQ(asked.method, "GET");
  EXPECT_EQ(asked.target, "/ilink/bot/get_bot_qrcode?bot_type=3");
  EXPECT_FALSE(asked.header("Authorization"));
  EXPECT_FALSE(asked.header("iLink-App-ClientVersion"));

  const struct {
    int status;
    const char* body;
    const char* outcome;
    const char* status_word;
    const char* token;
  } states[] = {
      {200, R"({"status":"wait"})", "ok", "wait", nullptr},
      {200, R"({"status":"confirmed","bot_token":"new-bot-token"})", "ok", "confirmed", "new-bot-token"},
      {200, R"({"status":"confirmed","bot_token":12})", "ok", "confirmed", nullptr},
      {200, R"({"bot_token":"x"})", "status 字段缺失", "", nullptr},
      {404, R"({"status":"wait"})", "HTTP 404 Not Found", "", nullptr},
      {200, R"({"ret":-14})", "会话过期 (-14)，请重新扫码", "", nullptr},
  };
  const std::size_t before = server_.requests().size();
  for (const auto& c : states) {
    SCOPED_TRACE(c.body);
    server_.push(ScriptedResponse::json(c.status, c.body));
    const auto state = ilink_get_qrcode_status(client_, "Qr+/=");
    EXPECT_EQ(ilink_outcome(state), c.outcome);
    if (state) {
      EXPECT_EQ(state->status, c.status_word);
      EXPECT_EQ(state->bot_token, c.token ? std::optional<std::string>(c.token) : std::nullopt);
    }
  }
  const auto polled = server_.requests().at(before);
  EXPECT_EQ(polled.target, "/ilink/bot/get_qrcode_status?qrcode=Qr+/=");
  EXPECT_EQ(polled.header("iLink-App-ClientVersion"), "1");
  server_.push(ScriptedResponse::text(200, "{"));
  EXPECT_TRUE(ilink_outcome(ilink_get_qrcode_status(client_, "Q")).starts_with("解析失败: "));

  // The channel actions' form of the two calls.
  server_.push(ScriptedResponse::json(200, R"({"qrcode":"Q2","qrcode_url":"https://qr/2"})"));
  EXPECT_EQ(fetch_personal_wechat_qr(), (std::pair<std::string, std::string>{"Q2", "https://qr/2"}));
  server_.push(ScriptedResponse::json(200, R"({"status":"confirmed","bot_token":"bt"})"));
  EXPECT_EQ(poll_personal_wechat_qr("Q2"),
            (std::pair<std::string, std::optional<std::string>>{"confirmed", std::string("bt")}));
  server_.push(ScriptedResponse::json(500, "{}"));
  EXPECT_EQ(poll_personal_wechat_qr("Q2").error(), "HTTP 500 Internal Server Error");
  const zelt::testing::ScopedEnv closed{
      "ZELT_ILINK_API_BASE", "http://127.0.0.1:" + std::to_string(http::testing::closed_loopback_port())};
  EXPECT_TRUE(fetch_personal_wechat_qr().error().starts_with("请求二维码失败: "));
  EXPECT_TRUE(poll_personal_wechat_qr("Q").error().starts_with("查询状态失败: "));
}

TEST(IlinkUpdates, PollRepliesBecomeInboundMessages) {
  const auto message = [](std::string from, std::string text, std::optional<std::string> key = std::nullopt,
                          std::optional<std::int64_t> at = std::nullopt, std::string context = "") {
    return IlinkMessage{at.has_value(), at.value_or(0), std::move(from), std::move(context), std::move(text),
                        std::move(key)};
  };
  const struct {
    const char* name;
    json reply;
    std::vector<IlinkMessage> expected;
  } cases[] = {
      {"the bot's own echo is skipped, type 1 is read",
       {{"msgs",
         {{{"message_type", 2}, {"from_user_id", "bot"}, {"text", "echo"}, {"msg_id", "1"}},
          {{"message_type", 1}, {"from_user_id", "wxid_a"}, {"text", "hi"}, {"msg_id", "2"}, {"context_token", "c"}}}}},
       {message("wxid_a", "hi", "wxid_a:2", std::nullopt, "c")}},
      {"the first text item after an image item",
       {{"msgs",
         {{{"from_user_id", "wxid_a"},
           {"item_list", {{{"type", 2}, {"image_item", json::object()}}, {{"type", 1}, {"text_item", {{"text", "second"}}}}}},
           {"text", "own"}}}}},
       {message("wxid_a", "second")}},
      {"the element's own text without a text item, a non-text context token",
       {{"msgs", {{{"from_user_id", "wxid_a"}, {"item_list", {{{"text_item", {{"text", ""}}}}}}, {"text", "own"},
                   {"context_token", 5}}}}},
       {message("wxid_a", "own")}},
      {"a blank msg_id gives way to a number message_id",
       {{"msgs", {{{"from_user_id", "wxid_a"}, {"text", "x"}, {"msg_id", "  "}, {"message_id", 42}}}}},
       {message("wxid_a", "x", "wxid_a:42")}},
      {"a trimmed text id of a later key",
       {{"msgs", {{{"from_user_id", "wxid_a"}, {"text", "x"}, {"client_msg_id", " m-9 "}}}}},
       {message("wxid_a", "x", "wxid_a:m-9")}},
      {"from_user only when from_user_id is absent",
       {{"msgs", {{{"from_user", "wxid_b"}, {"text", "x"}}, {{"from_user_id", 7}, {"from_user", "wxid_c"}, {"text", "y"}}}}},
       {message("wxid_b", "x")}},
      {"no sender or no text is skipped",
       {{"msgs", {{{"text", "x"}}, {{"from_user_id", "wxid_a"}}, {{"from_user_id", "wxid_a"}, {"text", ""}}, "text"}}},
       {}},
      {"seconds, milliseconds, and rejected values before the next key",
       {{"msgs",
         {{{"from_user_id", "a"}, {"text", "s"}, {"create_time", 1700000000}},
          {{"from_user_id", "a"}, {"text", "ms"}, {"create_time_ms", 1700000000123LL}},
          {{"from_user_id", "a"}, {"text", "later key"}, {"create_time_ms", -5}, {"create_time", 0}, {"timestamp", "1700000000.5"},
           {"msg_time", 1.5}, {"send_time", " +1700000001 "}},
          {{"from_user_id", "a"}, {"text", "camel"}, {"msgTime", "1700000002"}},
          {{"from_user_id", "a"}, {"text", "none"}, {"create_time", -1}}}}},
       {message("a", "s", std::nullopt, 1700000000), message("a", "ms", std::nullopt, 1700000000),
        message("a", "later key", std::nullopt, 1700000001), message("a", "camel", std::nullopt, 1700000002),
        message("a", "none")}},
      {"messages only when msgs is absent",
       {{"messages", {{{"from_user_id", "a"}, {"text", "m"}}}}},
       {message("a", "m")}},
      {"a msgs key that is no list hides messages", {{"msgs", json::object()}, {"messages", {{{"from_user_id", "a"}, {"text", "m"}}}}}, {}},
      {"no list at all", {{"ret", 0}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_ilink_updates(c.reply), c.expected);
  }
}

TEST(IlinkUpdates, TheUinIsTheSubSecondNanosecondsInBase64) {
  using std::chrono::nanoseconds;
  const base::WallTime at(std::chrono::duration_cast<base::WallTime::duration>(nanoseconds(1'700'000'000'123'456'789LL)));
  EXPECT_EQ(make_wechat_uin(at), "MTIzNDU2Nzg5");  // "123456789"
  EXPECT_EQ(make_wechat_uin(base::WallTime(std::chrono::seconds(1'700'000'000))), "MA==");
  EXPECT_EQ(make_wechat_uin(base::WallTime(-std::chrono::seconds(5))), "MA==");
}

}  // namespace
}  // namespace zelt::remote
