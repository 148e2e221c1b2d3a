#include "ai/remote/http/remote_chat_route.hpp"

#include <atomic>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "ai/remote/http/remote_inbound_queue.hpp"
#include "ai/remote/http/testing_listener.hpp"
#include "ai/session/remote_runtime.hpp"
#include "base/paths.hpp"
#include "base/testing/file_text.hpp"
#include "log/log.hpp"

namespace zelt::remote_http {
namespace {

using testing::raw_exchange;

std::string chat_post(std::string_view body) {
  return "POST /chat HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

std::string chat_log_text() { return zelt::testing::read_file(log::main_log_path()); }

// The queue's consumer in these tests, in place of the headless worker (which would run a turn):
// answers each message with its source and text through its channel.
class ChatEchoWorker {
 public:
  ChatEchoWorker() {
    set_remote_worker_running(true);
    thread_ = std::thread([this] {
      while (!stop_) {
        for (const RemoteInbound& message : take_remote_inbound())
          (void)message.reply->send(message.source + " said " + message.text);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  }
  ~ChatEchoWorker() {
    stop_ = true;
    thread_.join();
    set_remote_worker_running(false);
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class RemoteChatTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static const bool added = [] {
      add_remote_route(chat_route());
      return true;
    }();
    (void)added;
    port_ = testing::start_test_listener();
  }
  void SetUp() override {
    log::ensure_log_initialized();
    ASSERT_NE(port_, 0);
    testing::change_test_config([](config::AiConfig& c) { c.remote = config::RemoteSettings{}; });
    session::set_runtime_state_text(*session::remote_runtime(), "");
    (void)take_remote_inbound();
  }
  static inline std::uint16_t port_ = 0;
};

TEST_F(RemoteChatTest, RefusalsInTheirOrder) {
  session::set_runtime_state_text(*session::remote_runtime(), "tok-123");
  const std::string big_message(kChatMessageLimit + 1, 'a');
  struct Case {
    std::string request;
    bool close_sending;
    std::string answer;
  };
  const Case cases[] = {
      {"POST /chat HTTP/1.1\r\nContent-Length: 6291457\r\n\r\n", false,
       "HTTP/1.1 413 Payload Too Large\r\n\r\nbody too large (max 6291456 bytes)"},
      {"POST /chat HTTP/1.1\r\nContent-Length: 40\r\n\r\n{\"message\"", true, "HTTP/1.1 400 Bad Request\r\n\r\nincomplete body"},
      {chat_post(R"({"message":"hi"})"), false, "HTTP/1.1 403 Forbidden\r\n\r\ninvalid token"},
      {chat_post(R"({"message":"hi","source":"tok-12"})"), false, "HTTP/1.1 403 Forbidden\r\n\r\ninvalid token"},
      {chat_post("not json"), false, "HTTP/1.1 403 Forbidden\r\n\r\ninvalid token"},
      {chat_post(R"({"message":"hi","source":"tok-123","message_id":"a","idempotency_key":"b"})"), false,
       "HTTP/1.1 403 Forbidden\r\n\r\ninvalid token"},
      {chat_post(R"({"message":")" + big_message + R"(","source":"tok-123"})"), false,
       "HTTP/1.1 413 Payload Too Large\r\n\r\nmessage too long (max 65536 bytes)"},
      {chat_post(R"({"message":"   ","source":"tok-123"})"), false, "HTTP/1.1 400 Bad Request\r\n\r\nmessage required"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request.substr(0, 80));
    EXPECT_EQ(raw_exchange(port_, c.request, c.close_sending), c.answer);
  }
}

TEST_F(RemoteChatTest, RepliesThroughTheQueue) {
  ChatEchoWorker worker;
  EXPECT_EQ(raw_exchange(port_, chat_post(R"({"message":"hi"})")),
            json_charset_reply(R"({"reply":"http:127.0.0.1 said hi"})"));
  // A message of exactly the limit passes.
  const std::string longest(kChatMessageLimit, 'b');
  EXPECT_NE(raw_exchange(port_, chat_post(R"({"message":")" + longest + R"("})")).find("200 OK"), std::string::npos);

  // The token itself never names the conversation.
  session::set_runtime_state_text(*session::remote_runtime(), "tok-123");
  const std::string key = chat_source_key("tok-123", "tok-123");
  EXPECT_EQ(key.size(), std::string("http:token-").size() + 16);
  EXPECT_TRUE(key.starts_with("http:token-"));
  EXPECT_EQ(raw_exchange(port_, chat_post(R"({"message":"yo","source":"tok-123"})")),
            json_charset_reply(R"({"reply":")" + key + R"( said yo"})"));
  EXPECT_EQ(chat_log_text().find("source=tok-123"), std::string::npos);
}

TEST_F(RemoteChatTest, TheRequestBudgetOfAPeer) {
  // Another peer's budget is its own; the listener's peer is 127.0.0.1.
  session::set_runtime_state_text(*session::remote_runtime(), "tok-123");
  for (int i = 0; i < 60; ++i)
    (void)session::check_remote_rate_limit(*session::remote_runtime(), "127.0.0.1");
  const std::string answer = raw_exchange(port_, chat_post(R"({"message":"hi"})"));
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 429 Too Many Requests\r\n\r\n")) << answer;
  EXPECT_GT(answer.size(), std::string("HTTP/1.1 429 Too Many Requests\r\n\r\n").size());
}

TEST(RemoteInboundQueue, TheLimitReleasesTheOldest) {
  log::ensure_log_initialized();
  (void)take_remote_inbound();
  const session::ReplyChannel first = hand_off_remote_inbound("queue:first", "one", {}, std::nullopt);
  for (std::size_t i = 1; i < kRemoteInboundLimit; ++i) (void)hand_off_remote_inbound("queue:more", "x", {}, std::nullopt);
  EXPECT_FALSE(first->receive_for(std::chrono::milliseconds(0)));
  (void)hand_off_remote_inbound("queue:last", "x", {}, std::nullopt);
  const auto released = first->receive_for(std::chrono::milliseconds(0));
  ASSERT_TRUE(released);
  EXPECT_EQ(*released, "");
  EXPECT_EQ(remote_inbound_queue_size(), kRemoteInboundLimit);
  EXPECT_NE(chat_log_text().find("远程队列达到上限 512，丢弃最老消息（source=queue:first）"), std::string::npos);
  (void)take_remote_inbound();
}

TEST(RemoteInboundQueue, PurgeTakesOnlyItsSource) {
  (void)take_remote_inbound();
  const session::ReplyChannel a = hand_off_remote_inbound("http:10.0.0.5", "a", {}, std::nullopt);
  (void)hand_off_remote_inbound("http:10.0.0.50", "b", {}, std::nullopt);
  const session::ReplyChannel c = hand_off_remote_inbound("http:10.0.0.5", "c", {}, std::nullopt);
  (void)hand_off_remote_inbound("telegram:7", "d", {}, std::nullopt);
  purge_remote_queue_for_source("http:10.0.0.5");
  EXPECT_EQ(a->receive_for(std::chrono::milliseconds(0)).value_or("none"), "");
  EXPECT_EQ(c->receive_for(std::chrono::milliseconds(0)).value_or("none"), "");
  const std::vector<RemoteInbound> left = take_remote_inbound();
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].text, "b");
  EXPECT_EQ(left[1].text, "d");
}

TEST(RemoteInboundQueue, TheWorkersTimeOut) {
  (void)take_remote_inbound();
  set_remote_worker_running(true);
  config::AiConfig config;
  config.prompt_language = config::PromptLanguage::En;
  const session::ReplyChannel receiver = hand_off_remote_inbound("wait:1", "x", {}, std::nullopt);
  const RemoteReplyWaits waits{std::chrono::milliseconds(1), std::chrono::milliseconds(1)};
  EXPECT_EQ(await_remote_reply(config, "wait:1", "x", {}, std::nullopt, receiver, waits), "⏱ Timed out (0s), please retry");
  // The waiter is gone: a late answer is refused, so the worker sends it to the chat instead.
  EXPECT_FALSE(receiver->send("late but here"));
  const session::ReplyChannel answered = hand_off_remote_inbound("wait:1", "y", {}, std::nullopt);
  (void)answered->send("in time");
  EXPECT_EQ(await_remote_reply(config, "wait:1", "y", {}, std::nullopt, answered, waits), "in time");
  set_remote_worker_running(false);
  (void)take_remote_inbound();
}

}  // namespace
}  // namespace zelt::remote_http
