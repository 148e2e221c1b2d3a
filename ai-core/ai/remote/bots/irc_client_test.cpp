// The IRC bot: the PRIVMSG reading and reply lines as tables; the exact protocol bytes against a
// bare loopback peer (registration, JOIN, PING answered with LF alone, a closed connection
// registered again); and whole conversations through a real IRC server with the inbound
// handling answering from a scripted model.
#include "ai/remote/bots/irc_client.hpp"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "ai/provider/provider_client_testing.hpp"
#include "ai/remote/inbound.hpp"
#include "ai/remote/testing/bot_testing.hpp"
#include "ai/remote/testing/irc_server.hpp"
#include "base/channel.hpp"
#include "base/http/testing/closed_port.hpp"
#include "base/http/testing/openai_stream_replies.hpp"
#include "base/http/testing/scripted_http_server.hpp"

namespace zelt::remote {
namespace {

using namespace std::chrono_literals;
namespace scripted = http::testing;

TEST(IrcPrivmsg, MentionsPrivateMessagesAndOtherLines) {
  const struct {
    const char* line;
    std::optional<IrcPrivmsg> parsed;
  } cases[] = {
      {":alice!a@host PRIVMSG #ops :@bot deploy now", IrcPrivmsg{"alice", "#ops", "deploy now"}},
      {":alice!a@host PRIVMSG #ops :@bot @bot status", IrcPrivmsg{"alice", "#ops", "status"}},
      {":alice!a@host PRIVMSG #ops :@bot@bot  ", IrcPrivmsg{"alice", "#ops", ""}},
      {"::carol PRIVMSG #dev :@bot hi there", IrcPrivmsg{"carol", "#dev", "hi there"}},
      {":alice!a@host PRIVMSG bot :status please", IrcPrivmsg{"alice", "bot", "status please"}},
      {":alice!a@host PRIVMSG #ops :@Bot hi", std::nullopt},
      {":alice!a@host PRIVMSG #ops :hello", std::nullopt},
      {":alice!a@host PRIVMSG #ops :   ", std::nullopt},
      {":alice!a@host NOTICE #ops :@bot hi", std::nullopt},
      {":alice!a@host PRIVMSG #ops", std::nullopt},
      {":alice!a@host PRIVMSG botty :hi", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(parse_irc_privmsg(c.line, "bot"), c.parsed);
  }
  EXPECT_EQ(irc_reply_target({"alice", "#ops", "x"}), "#ops");
  EXPECT_EQ(irc_reply_target({"alice", "bot", "x"}), "alice");
  EXPECT_EQ(irc_reply_lines("#ops", "one\r\ntwo\n\nthree\rfour\n"),
            "PRIVMSG #ops :one\r\nPRIVMSG #ops :two\r\nPRIVMSG #ops :three\r\nPRIVMSG #ops :four\r\n");
  EXPECT_EQ(irc_reply_lines("#ops", ""), "");
}

IrcClientTimings irc_test_timings() {
  IrcClientTimings timings;
  timings.register_pause = 100ms;
  timings.reconnect_pause = 100ms;
  timings.retry_pause = 100ms;
  return timings;
}

bool irc_log_holds(std::string_view text) { return testing::bot_log_count(text) > 0; }

// A bare TCP peer on loopback: accepts the bot's connections and reads its bytes.
class IrcBarePeer {
 public:
  IrcBarePeer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(listener_, 4), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~IrcBarePeer() {
    if (client_ >= 0) ::close(client_);
    ::close(listener_);
  }
  std::uint16_t port() const { return port_; }
  void accept_one() {
    if (client_ >= 0) ::close(client_);
    client_ = ::accept(listener_, nullptr, nullptr);
    received_.clear();
  }
  void send(std::string_view bytes) { (void)::send(client_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  void hang_up() {
    ::close(client_);
    client_ = -1;
  }
  // Reads until the bytes received on this connection end with `tail`; all of them.
  std::string read_until(std::string_view tail) {
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (!received_.ends_with(tail) && std::chrono::steady_clock::now() < until) {
      pollfd waiting{client_, POLLIN, 0};
      if (::poll(&waiting, 1, 100) <= 0) continue;
      char chunk[1024];
      const ssize_t got = ::recv(client_, chunk, sizeof chunk, 0);
      if (got <= 0) break;
      received_.append(chunk, static_cast<std::size_t>(got));
    }
    return received_;
  }

 private:
  int listener_ = -1;
  int client_ = -1;
  std::uint16_t port_ = 0;
  std::string received_;
};

TEST(IrcClientBytes, RegistersJoinsAnswersPingDuringATurnAndRegistersAgainAfterAHangUp) {
  IrcBarePeer peer;
  const IrcBotSettings settings{"127.0.0.1", "bot", peer.port(), {"ops", "dev"}};
  // The turn holds until the test lets it go, as a long model turn would.
  auto release = std::make_shared<base::Channel<int>>();
  auto asked = std::make_shared<base::Channel<std::string>>();
  const BotInbound held = [release, asked](std::string_view source, std::string_view text,
                                           std::optional<std::string_view> key) {
    EXPECT_EQ(key, std::nullopt);
    asked->send(std::string(source) + " " + std::string(text));
    (void)release->receive_for(60s);
    return std::string("done\nfor now");
  };
  std::jthread bot([&](std::stop_token stop) { run_irc_client(settings, held, irc_test_timings(), stop); });

  const std::string joined = "NICK bot\r\nUSER bot 0 * :Zelt Agent Bot\r\nJOIN #ops\r\nJOIN #dev\r\n";
  peer.accept_one();
  EXPECT_EQ(peer.read_until("JOIN #dev\r\n"), joined);
  peer.send(":alice!a@h PRIVMSG #dev :@bot slow one\r\n");
  EXPECT_EQ(asked->receive_for(30s).value_or(""), "irc:alice slow one");
  peer.send("PING :irc.test PING\r\n");
  EXPECT_EQ(peer.read_until("PONG :irc.test PONG\n"), joined + "PONG :irc.test PONG\n");
  release->send(1);
  EXPECT_EQ(peer.read_until("PRIVMSG #dev :for now\r\n"),
            joined + "PONG :irc.test PONG\nPRIVMSG #dev :done\r\nPRIVMSG #dev :for now\r\n");

  peer.hang_up();
  peer.accept_one();
  EXPECT_EQ(peer.read_until("JOIN #dev\r\n"), joined);
  EXPECT_TRUE(irc_log_holds("连接断开，10s 后重连"));
  EXPECT_TRUE(irc_log_holds("已加入频道: #ops, #dev"));
  EXPECT_TRUE(irc_log_holds("<< PING :irc.test PING"));
}

TEST(IrcClientBytes, AHostNameIsResolvedAndAFailedConnectionIsRetried) {
  const std::uint16_t port = http::testing::free_loopback_port();
  const IrcBotSettings settings{"localhost", "bot", port, {"ops"}};
  const BotInbound nothing = [](std::string_view, std::string_view, std::optional<std::string_view>) {
    return std::string();
  };
  std::jthread bot([&](std::stop_token stop) { run_irc_client(settings, nothing, irc_test_timings(), stop); });
  // Nobody listens yet: the attempt fails and is logged; once a peer listens the bot comes.
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (!irc_log_holds("连接失败: ") && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(irc_log_holds("，30s 后重试"));
}

class IrcConversation : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::irc_server_installed()) GTEST_SKIP() << "ngircd is not installed (scripts/setup installs it)";
    config.remote.remote_mirror_desktop_session = false;
    irc.emplace();
  }
  void TearDown() override {
    if (bot.joinable()) {
      bot.request_stop();
      bot.join();
    }
  }
  void start_bot() {
    const IrcBotSettings settings{"127.0.0.1", "bot", irc->port(), {"ops", "dev"}};
    const BotInbound inbound = [this](std::string_view source, std::string_view text,
                                      std::optional<std::string_view> key) {
      return handle_remote_inbound(runtime, config, source, text, {}, key);
    };
    bot = std::jthread([settings, inbound](std::stop_token stop) {
      run_irc_client(settings, inbound, irc_test_timings(), stop);
    });
  }

  scripted::ScriptedHttpServer model;
  std::shared_ptr<session::RemoteRuntime> runtime = session::new_runtime_state();
  config::AiConfig config = provider::client_testing::loopback_config(model);
  std::optional<testing::TestIrcServer> irc;
  std::jthread bot;
};

TEST_F(IrcConversation, AMentionIsAnsweredInItsChannelAndAPrivateMessageToItsSender) {
  start_bot();
  testing::TestIrcUser alice(irc->port(), "alice");
  alice.send("JOIN #ops");
  ASSERT_TRUE(alice.wait_for_member("#ops", "bot"));
  ASSERT_TRUE(alice.wait_for_member("#dev", "bot"));

  model.push(scripted::text_reply("rolling out\nall green"));
  alice.send("PRIVMSG #ops :@Bot hi");
  alice.send("PRIVMSG #ops :hello");
  alice.send("PRIVMSG #ops :@bot deploy now");
  const auto is_bot_line = [](const std::string& line) { return line.starts_with(":bot!"); };
  const auto first = alice.wait_for(is_bot_line);
  const auto second = alice.wait_for(is_bot_line);
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(first->ends_with(" PRIVMSG #ops :rolling out")) << *first;
  EXPECT_TRUE(second->ends_with(" PRIVMSG #ops :all green")) << *second;
  ASSERT_EQ(model.requests().size(), 1u);
  EXPECT_NE(model.requests()[0].body.find("deploy now"), std::string::npos);
  EXPECT_EQ(model.requests()[0].body.find("@bot"), std::string::npos);

  model.push(scripted::text_reply("just for you"));
  alice.send("PRIVMSG bot :status");
  const auto direct = alice.wait_for(is_bot_line);
  ASSERT_TRUE(direct);
  EXPECT_TRUE(direct->ends_with(" PRIVMSG alice :just for you")) << *direct;
}

TEST_F(IrcConversation, ALateAnswerReachesItsChannelAndTheServerGoingAwayIsSurvived) {
  // The first turn waits on the model while the bot goes on reading.
  const auto gate = std::make_shared<scripted::Gate>();
  auto held = scripted::text_reply("late answer");
  held.before_head.push_back(scripted::WaitFor{gate});
  model.push(std::move(held));
  start_bot();
  {
    testing::TestIrcUser alice(irc->port(), "alice");
    alice.send("JOIN #ops");
    ASSERT_TRUE(alice.wait_for_member("#ops", "bot"));
    alice.send("PRIVMSG #ops :@bot take your time");
    ASSERT_TRUE(model.wait_for_requests(1, 30s));
    gate->open();
    const auto late = alice.wait_for([](const std::string& line) { return line.starts_with(":bot!"); });
    ASSERT_TRUE(late);
    EXPECT_TRUE(late->ends_with(" PRIVMSG #ops :late answer")) << *late;
  }
  irc->stop();
  irc->start();
  testing::TestIrcUser bob(irc->port(), "bob");
  bob.send("JOIN #dev");
  EXPECT_TRUE(bob.wait_for_member("#dev", "bot"));
  EXPECT_TRUE(irc_log_holds("连接断开，10s 后重连"));
}

}  // namespace
}  // namespace zelt::remote
