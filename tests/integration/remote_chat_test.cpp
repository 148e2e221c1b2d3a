// The remote HTTP listener through the real `zelt-agent serve`: with the remote channels on and
// their own port, POST /chat answers from the scripted model and a second message continues the
// conversation of the same peer; with an API token, a request without it is refused; a peer's
// 61st request of a minute and a body declared over 6 MiB are refused; on the server's own port
// the listener steps aside.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/http/testing/openai_stream_replies.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "tests/integration/serve_fixture.hpp"

namespace zelt::testing {
namespace {

using nlohmann::json;

class RemoteChat : public Serve {
 protected:
  // Configures the scripted model and the listener on a port of its own, then starts `serve`.
  void start_with(const std::vector<std::pair<std::string, std::string>>& extra, bool own_port = true) {
    const json profiles = json::array({{{"id", "up"}, {"name", "Upstream"}, {"base_url", upstream.url("/v1")}, {"context_window_tokens", kScriptedModelWindowTokens},
                                        {"api_key", "sk-test"}, {"model", "m-1"}, {"enabled", true}, {"priority", 0}}});
    const std::string main = "http://127.0.0.1:" + std::to_string(free_loopback_port());
    remote_ = own_port ? "http://127.0.0.1:" + std::to_string(free_loopback_port()) : main;
    std::vector<std::pair<std::string, std::string>> settings = {
        {"enabled", "true"}, {"api_profiles", profiles.dump()}, {"active_api_id", "up"},
        {"task.intent_classifier.mode", "off"}, {"remote_enabled", "true"}, {"http_enabled", "true"},
        {"remote_port", remote_.substr(remote_.rfind(':') + 1)}};
    settings.insert(settings.end(), extra.begin(), extra.end());
    for (const auto& [key, value] : settings) {
      const RunResult set = run({"config", "set", key, value});
      ASSERT_EQ(set.exit_code, 0) << key << ": " << set.err;
    }
    ASSERT_NO_FATAL_FAILURE(start({"--bind", main.substr(7)}, main));
    if (!own_port) return;
    // The listener starts beside the main server: wait until it takes connections. Each probe
    // that was answered counts against the peer's budget of the minute.
    for (int i = 0; i < 200; ++i) {
      if (post_json(remote_ + "/chat", "{}")) {
        ++answered_probes_;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    FAIL() << "the remote listener never answered on " << remote_;
  }

  std::uint16_t remote_port() const { return static_cast<std::uint16_t>(std::stoi(remote_.substr(remote_.rfind(':') + 1))); }

  // Sends `bytes` on a plain TCP connection to the listener and gives what comes back until the
  // listener closes the connection (at most 10 s), without sending more.
  std::string raw_chat_exchange(const std::string& bytes) const {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(remote_port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size())) {
      pollfd wait{fd, POLLIN, 0};
      char buffer[4096];
      while (::poll(&wait, 1, 10'000) > 0) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        answer.append(buffer, static_cast<std::size_t>(got));
      }
    }
    ::close(fd);
    return answer;
  }

  http::testing::ScriptedHttpServer upstream;
  std::string remote_;
  int answered_probes_ = 0;
};

// The serving process's headless worker answers each queued message at once (without it each
// would wait 15 s in the queue before the session pool answered it).
TEST_F(RemoteChat, ChatAnswersFromTheModelAndTheSecondMessageContinuesTheConversation) {
  ASSERT_NO_FATAL_FAILURE(start_with({}));
  upstream.push(http::testing::text_reply("hello over http"));
  auto reply = post_json(remote_ + "/chat", json{{"message", "hi, remember plum"}}.dump());
  ASSERT_TRUE(reply);
  ASSERT_EQ(reply->status, 200) << reply->body;
  EXPECT_NE(json::parse(reply->body).at("reply").get<std::string>().find("hello over http"), std::string::npos)
      << reply->body;

  upstream.push(http::testing::text_reply("it was plum"));
  reply = post_json(remote_ + "/chat", json{{"message", "which fruit?"}}.dump());
  ASSERT_TRUE(reply);
  ASSERT_EQ(reply->status, 200) << reply->body;
  EXPECT_NE(json::parse(reply->body).at("reply").get<std::string>().find("it was plum"), std::string::npos)
      << reply->body;
  const auto requests = upstream.requests();
  ASSERT_EQ(requests.size(), 2u);
  // The second request carries the first exchange: one conversation for the peer.
  EXPECT_NE(requests[1].body.find("remember plum"), std::string::npos);
  EXPECT_NE(requests[1].body.find("hello over http"), std::string::npos);
}

TEST_F(RemoteChat, WithAnApiTokenARequestWithoutItIsRefused) {
  ASSERT_NO_FATAL_FAILURE(start_with({{"api_token", "remote-secret-1"}}));
  const auto reply = post_json(remote_ + "/chat", json{{"message", "hi"}}.dump());
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 403) << reply->body;
  EXPECT_NE(reply->body.find("invalid token"), std::string::npos) << reply->body;
  EXPECT_TRUE(upstream.requests().empty());
}

TEST_F(RemoteChat, APeersSixtyFirstRequestOfAMinuteIsRefused) {
  ASSERT_NO_FATAL_FAILURE(start_with({}));
  // Requests without a message are answered without the model and count like any other.
  for (int sent = answered_probes_; sent < 60; ++sent) {
    const auto reply = post_json(remote_ + "/chat", "{}");
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->status, 400) << "request " << sent + 1 << ": " << reply->body;
  }
  const auto refused = raw_chat_exchange("POST /chat HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}");
  EXPECT_EQ(refused, "HTTP/1.1 429 Too Many Requests\r\n\r\nToo many requests; please try again later");
  EXPECT_TRUE(upstream.requests().empty());
}

TEST_F(RemoteChat, ABodyDeclaredOverSixMebibytesIsRefusedBeforeItIsSent) {
  ASSERT_NO_FATAL_FAILURE(start_with({}));
  // Only the headers go out: the answer comes as soon as the declared length is known.
  const std::string answer =
      raw_chat_exchange("POST /chat HTTP/1.1\r\nContent-Length: " + std::to_string(6 * 1024 * 1024 + 1) + "\r\n\r\n");
  EXPECT_EQ(answer, "HTTP/1.1 413 Payload Too Large\r\n\r\nbody too large (max 6291456 bytes)");
}

TEST_F(RemoteChat, OnTheServersOwnPortTheListenerStepsAside) {
  ASSERT_NO_FATAL_FAILURE(start_with({}, /*own_port=*/false));
  const std::string line = "远程 HTTP API 端口 " + std::to_string(remote_port()) + " 与主服务端口相同，已跳过（避免端口冲突）";
  EXPECT_TRUE(eventually([&] { return read_all(data_dir() / "logs" / "zelt-agent.log").find(line) != std::string::npos; }))
      << read_all(data_dir() / "logs" / "zelt-agent.log");
  // The port is the main server's: /chat is no route of it.
  const auto reply = post_json(remote_ + "/chat", json{{"message", "hi"}}.dump());
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 404) << reply->body;
  EXPECT_TRUE(upstream.requests().empty());
}

// A message of a Telegram chat shows the typing action while its turn runs: the pooled turn sends
// it to the Bot API (here a loopback one) before the model's reply comes back.
TEST_F(RemoteChat, ATelegramChatsTurnShowsTheTypingActionBeforeTheReply) {
  http::testing::ScriptedHttpServer telegram;
  for (int i = 0; i < 4; ++i) telegram.push_for("typing", http::testing::ScriptedResponse::json(200, R"({"ok":true})"));
  extra_env_["ZELT_TELEGRAM_API_BASE"] = telegram.url("");
  ASSERT_NO_FATAL_FAILURE(start_with({{"telegram_bot_token", "123:tok"}, {"telegram_dm_pairing", "false"}}));
  auto slow = http::testing::text_reply("done after a while");
  slow.before_head.push_back(http::testing::Pause{std::chrono::milliseconds(1500)});
  upstream.push(std::move(slow));
  const auto reply = post_json(remote_ + "/chat", json{{"message", "take your time"}, {"source", "telegram:42"}}.dump());
  ASSERT_TRUE(reply);
  ASSERT_EQ(reply->status, 200) << reply->body;
  EXPECT_NE(reply->body.find("done after a while"), std::string::npos) << reply->body;
  // The Telegram bot's own polling reaches the same Bot API; the typing action is among it.
  std::vector<http::testing::RecordedRequest> calls;
  for (auto& call : telegram.requests())
    if (call.target == "/bot123:tok/sendChatAction") calls.push_back(std::move(call));
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(json::parse(calls[0].body), (json{{"chat_id", 42}, {"action", "typing"}}));
}

}  // namespace
}  // namespace zelt::testing
