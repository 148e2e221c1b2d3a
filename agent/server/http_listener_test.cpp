#include "agent/server/http_listener.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "agent/server/run_server.hpp"
#include "base/http/http_client.hpp"
#include "base/process.hpp"
#include "base/process_command.hpp"

namespace zelt::server {
namespace {

using namespace std::chrono_literals;

// A listener on a free loopback port serving the base routes plus `extra`, run on its own thread.
class Listener : public ::testing::Test {
 protected:
  void start(Router extra = {}, ListenerOptions options = {}) {
    router_ = build_router(RouteContext{});
    router_.merge(std::move(extra));
    auto bound = HttpListener::bind(
        *parse_socket_address("127.0.0.1:0"), [this](const Request& r) { return router_.dispatch(r); }, options,
        [this](const Request& r) { return router_.may_block(r); });
    ASSERT_TRUE(bound) << bound.error().message;
    listener_ = std::move(*bound);
    served_ = std::async(std::launch::async, [this] { listener_->serve({}); });
  }
  void TearDown() override {
    if (!listener_) return;
    listener_->shutdown();
    EXPECT_EQ(served_.wait_for(10s), std::future_status::ready);
  }
  std::expected<http::HttpResponse, http::TransportError> send(http::Method method, const std::string& path) const {
    http::HttpRequest r;
    r.method = method;
    r.url = "http://127.0.0.1:" + std::to_string(listener_->port()) + path;
    r.timeout = 10s;
    r.max_redirects = 0;
    return client_.send(r);
  }

  Router router_;
  std::unique_ptr<HttpListener> listener_;
  std::future<void> served_;
  http::HttpClient client_{[] {
    http::HttpClientOptions o;
    o.proxy.mode = http::ProxyMode::None;
    return o;
  }()};
};

TEST_F(Listener, ServesTheBaseRoutesOverTheWire) {
  start();
  const struct {
    http::Method method;
    const char* path;
    int status;
    const char* body;
  } cases[] = {
      {http::Method::Get, "/health", 200, R"({"scheduler_active":false,"status":"ok"})"},
      {http::Method::Get, "/health?x=1", 200, R"({"scheduler_active":false,"status":"ok"})"},
      {http::Method::Post, "/health", 405, ""},
      {http::Method::Get, "/", 307, ""},
      {http::Method::Get, "/nothing", 404, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto r = send(c.method, c.path);
    ASSERT_TRUE(r) << r.error().full_text();
    EXPECT_EQ(r->status, c.status);
    EXPECT_EQ(r->body, c.body);
  }
  const auto redirect = send(http::Method::Get, "/");
  ASSERT_TRUE(redirect);
  EXPECT_EQ(http::find_header(redirect->headers, "location").value_or(""), "/admin");
  const auto refused = send(http::Method::Post, "/health");
  ASSERT_TRUE(refused);
  EXPECT_EQ(http::find_header(refused->headers, "allow").value_or(""), "GET, HEAD");
}

TEST_F(Listener, ABlockingHandlerDoesNotHoldUpOtherRequests) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  Router slow;
  slow.add(Method::Get, "/slow", [released](const Request&) {
    released.wait();
    return Response::json(200, "\"slow\"");
  });
  start(std::move(slow));
  auto pending = std::async(std::launch::async, [this] { return send(http::Method::Get, "/slow"); });
  const auto health = send(http::Method::Get, "/health");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
  release.set_value();
  const auto finished = pending.get();
  ASSERT_TRUE(finished);
  EXPECT_EQ(finished->body, "\"slow\"");
}

// GET /slow: says it has begun, then answers "done" once released.
struct SlowRoute {
  std::promise<void> entered;
  std::promise<void> release;
  Router router() {
    Router slow;
    slow.add(Method::Get, "/slow", [this, released = release.get_future().share()](const Request&) {
      entered.set_value();
      released.wait();
      return Response::json(200, "\"done\"");
    });
    return slow;
  }
};

TEST_F(Listener, ShutdownLetsARequestInProgressFinish) {
  SlowRoute slow;
  std::promise<void>& entered = slow.entered;
  std::promise<void>& release = slow.release;
  start(slow.router());
  auto pending = std::async(std::launch::async, [this] { return send(http::Method::Get, "/slow"); });
  entered.get_future().wait();
  listener_->shutdown();
  release.set_value();
  const auto finished = pending.get();
  ASSERT_TRUE(finished) << finished.error().full_text();
  EXPECT_EQ(finished->body, "\"done\"");
  EXPECT_EQ(served_.wait_for(10s), std::future_status::ready);
}

// An answer that comes after the drain limit finds its connection closed: it is dropped, and the
// client learns that the connection ended.
TEST_F(Listener, AnAnswerLaterThanTheDrainLimitIsDropped) {
  SlowRoute slow;
  ListenerOptions options;
  options.drain_limit = 100ms;
  start(slow.router(), options);
  auto pending = std::async(std::launch::async, [this] { return send(http::Method::Get, "/slow"); });
  slow.entered.get_future().wait();
  listener_->shutdown();
  const auto finished = pending.get();
  EXPECT_FALSE(finished) << "status " << finished->status;
  slow.release.set_value();
  EXPECT_EQ(served_.wait_for(10s), std::future_status::ready);
}

TEST_F(Listener, AStreamedBodyArrivesPieceByPieceAndEndsTheConnection) {
  Router streamed;
  streamed.add(Method::Get, "/events", [](const Request&) {
    return Response::streamed(200, {{"content-type", "text/event-stream"}}, [](BodySink& sink) {
      for (const char* piece : {"data: 1\n\n", "", "data: 2\n\n"}) EXPECT_TRUE(sink.write(piece));
    });
  });
  start(std::move(streamed));
  const auto r = send(http::Method::Get, "/events");
  ASSERT_TRUE(r) << r.error().full_text();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "data: 1\n\ndata: 2\n\n");
  EXPECT_EQ(http::find_header(r->headers, "transfer-encoding").value_or(""), "chunked");
  EXPECT_EQ(http::find_header(r->headers, "connection").value_or(""), "close");
  // HEAD of a streamed GET route gives the head alone.
  const auto head = send(http::Method::Head, "/events");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
}

TEST_F(Listener, AStreamedBodyOfManyPiecesArrivesWholeAndInOrder) {
  // More than the producer may leave unsent, in pieces that gather into fewer writes.
  constexpr int kPieces = 3000;
  const auto piece = [](int i) { return std::to_string(i) + ":" + std::string(200, static_cast<char>('a' + i % 26)) + "\n"; };
  Router streamed;
  streamed.add(Method::Get, "/many", [&piece](const Request&) {
    return Response::streamed(200, {}, [&piece](BodySink& sink) {
      for (int i = 0; i < kPieces; ++i) ASSERT_TRUE(sink.write(piece(i)));
    });
  });
  start(std::move(streamed));
  const auto r = send(http::Method::Get, "/many");
  ASSERT_TRUE(r) << r.error().full_text();
  std::string expected;
  for (int i = 0; i < kPieces; ++i) expected += piece(i);
  EXPECT_EQ(r->body.size(), expected.size());
  EXPECT_TRUE(r->body == expected);
}

// A receiver that leaves after the first piece.
class LeaveAfterFirstPiece : public http::StreamReceiver {
 public:
  http::StreamControl on_head(const http::ResponseHead&) override { return http::StreamControl::Continue; }
  http::StreamControl on_body(std::string_view) override { return http::StreamControl::Stop; }
};

TEST_F(Listener, AProducerLearnsThatTheClientLeftAndShutdownEndsOpenStreams) {
  std::promise<bool> noticed;
  Router streamed;
  streamed.add(Method::Get, "/leave", [&noticed](const Request&) {
    return Response::streamed(200, {}, [&noticed](BodySink& sink) {
      sink.write("first");
      while (sink.client_connected()) std::this_thread::sleep_for(5ms);
      noticed.set_value(!sink.write("after"));
    });
  });
  std::promise<void> streaming;
  streamed.add(Method::Get, "/forever", [&streaming](const Request&) {
    return Response::streamed(200, {}, [&streaming](BodySink& sink) {
      sink.write("x");
      streaming.set_value();
      while (sink.client_connected()) std::this_thread::sleep_for(5ms);
    });
  });
  start(std::move(streamed));
  http::HttpRequest r;
  r.url = "http://127.0.0.1:" + std::to_string(listener_->port()) + "/leave";
  r.timeout = 10s;
  LeaveAfterFirstPiece receiver;
  ASSERT_TRUE(client_.stream(r, receiver));
  auto noticed_future = noticed.get_future();
  ASSERT_EQ(noticed_future.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(noticed_future.get());

  auto pending = std::async(std::launch::async, [this] { return send(http::Method::Get, "/forever"); });
  streaming.get_future().wait();
  listener_->shutdown();
  EXPECT_EQ(served_.wait_for(10s), std::future_status::ready);
  pending.wait();
}

// The socket inodes of this machine's IPv4 TCP sockets whose local port is `port`: the listener's
// and its accepted connections'.
std::set<std::string> socket_inodes_on_port(std::uint16_t port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the header
  std::set<std::string> inodes;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    const auto colon = local.find(':');
    if (colon != std::string::npos && std::stoul(local.substr(colon + 1), nullptr, 16) == port) inodes.insert(inode);
  }
  return inodes;
}

TEST_F(Listener, AChildStartedMeanwhileHoldsNeitherTheListeningSocketNorAConnection) {
  start();
  const std::uint16_t port = listener_->port();
  // A connection the listener has accepted and keeps open.
  const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  // Half a request: the connection is accepted and waits for the rest.
  const std::string head = "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  ASSERT_EQ(::write(client, head.data(), head.size()), static_cast<ssize_t>(head.size()));
  std::this_thread::sleep_for(200ms);
  const std::set<std::string> inodes = socket_inodes_on_port(port);
  ASSERT_EQ(inodes.size(), 2u) << "the listener and the accepted connection";

  auto child = base::run_captured(base::cmd_command("for f in /proc/$$/fd/*; do readlink \"$f\"; done"));
  ::close(client);
  ASSERT_TRUE(child) << child.error().message;
  for (const std::string& inode : inodes)
    EXPECT_EQ(child->out.find("socket:[" + inode + "]"), std::string::npos) << "the child holds socket " << inode << "\n"
                                                                          << child->out;
}

// A connected loopback socket to `port`, or -1.
int connect_to(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Whether the server ends the connection (a read sees its end) within 10 s.
bool closed_by_server(int fd) {
  timeval limit{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  char byte = 0;
  return ::read(fd, &byte, 1) == 0;
}

TEST_F(Listener, AConnectionIdleBeyondTheLimitIsClosedWhileABusyOneIsAnswered) {
  SlowRoute slow;
  ListenerOptions options;
  options.idle_limit = 300ms;
  start(slow.router(), options);
  auto pending = std::async(std::launch::async, [this] { return send(http::Method::Get, "/slow"); });
  slow.entered.get_future().wait();

  const int silent = connect_to(listener_->port());
  const int half = connect_to(listener_->port());
  ASSERT_GE(silent, 0);
  ASSERT_GE(half, 0);
  const std::string head = "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  ASSERT_EQ(::write(half, head.data(), head.size()), static_cast<ssize_t>(head.size()));
  EXPECT_TRUE(closed_by_server(silent));
  EXPECT_TRUE(closed_by_server(half));
  ::close(silent);
  ::close(half);

  // The request that was being answered all along still gets its answer.
  slow.release.set_value();
  const auto finished = pending.get();
  ASSERT_TRUE(finished) << finished.error().full_text();
  EXPECT_EQ(finished->body, "\"done\"");
}

TEST(ListenerBind, ATakenPortFailsWithTheSystemsMessage) {
  auto first = HttpListener::bind(*parse_socket_address("127.0.0.1:0"), [](const Request&) { return Response::empty(200); });
  ASSERT_TRUE(first);
  SocketAddress same = *parse_socket_address("127.0.0.1:0");
  same.port = (*first)->port();
  const auto second = HttpListener::bind(same, [](const Request&) { return Response::empty(200); });
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message, "Address already in use");
}

}  // namespace
}  // namespace zelt::server
