#include "base/http/http_client.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/http/testing/closed_port.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::http {
namespace {

using namespace std::chrono_literals;
using testing::Chunk;
using testing::Close;
using testing::Framing;
using testing::Gate;
using testing::Pause;
using testing::ScriptedHttpServer;
using testing::ScriptedResponse;
using testing::Send;
using testing::WaitFor;

HttpClientOptions direct_options() {
  HttpClientOptions options;
  options.proxy.mode = ProxyMode::None;
  return options;
}

// Collects what a streamed call delivers.
struct Recorder : StreamReceiver {
  std::optional<ResponseHead> head;
  std::vector<std::string> pieces;
  std::string body;
  std::size_t stop_after_bytes = std::string::npos;
  std::size_t finish_after_bytes = std::string::npos;

  StreamControl on_head(const ResponseHead& h) override {
    head = h;
    return StreamControl::Continue;
  }
  StreamControl on_body(std::string_view bytes) override {
    pieces.emplace_back(bytes);
    body.append(bytes);
    if (body.size() >= finish_after_bytes) return StreamControl::Finish;
    return body.size() >= stop_after_bytes ? StreamControl::Stop : StreamControl::Continue;
  }
};

class HttpClientTest : public ::testing::Test {
 protected:
  HttpRequest post(std::string path, std::string body) const {
    HttpRequest r;
    r.method = Method::Post;
    r.url = server.url(path);
    r.headers = {{"Content-Type", "application/json"}, {"X-Trace", "t-1"}};
    r.body = std::move(body);
    return r;
  }

  ScriptedHttpServer server;
  HttpClient client{direct_options()};
};

// The scripted server's answers by target: one set aside for the first matching request, a
// standing one for every other, the script for the rest.
TEST_F(HttpClientTest, TheScriptedServerAnswersByTarget) {
  server.answer_target("/poll", ScriptedResponse::json(200, R"({"idle":true})"));
  server.push_for_target("/poll", ScriptedResponse::json(200, R"({"first":true})"));
  server.push(ScriptedResponse::json(200, R"({"script":1})"));
  const struct {
    const char* path;
    int status;
    const char* body;
  } cases[] = {
      {"/poll?offset=1", 200, R"({"first":true})"}, {"/poll?offset=2", 200, R"({"idle":true})"},
      {"/other", 200, R"({"script":1})"},           {"/poll?offset=3", 200, R"({"idle":true})"},
      {"/other", 500, "no scripted response"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    HttpRequest request;
    request.url = server.url(c.path);
    const auto response = client.send(request);
    ASSERT_TRUE(response) << response.error().full_text();
    EXPECT_EQ(response->status, c.status);
    EXPECT_EQ(response->body, c.body);
  }
}

TEST_F(HttpClientTest, BlockingCallSendsTheRequestAndReturnsTheWholeResponse) {
  auto reply = ScriptedResponse::json(201, R"({"ok":true})");
  reply.headers.push_back({"X-Request-Id", "r-9"});
  server.push(reply);

  const auto response = client.send(post("/v1/things?x=1", R"({"a":1})"));

  ASSERT_TRUE(response) << response.error().full_text();
  EXPECT_EQ(response->status, 201);
  EXPECT_EQ(response->body, R"({"ok":true})");
  EXPECT_EQ(find_header(response->headers, "x-request-id"), "r-9");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/v1/things?x=1");
  EXPECT_EQ(requests[0].body, R"({"a":1})");
  EXPECT_EQ(requests[0].header("content-type"), "application/json");
  EXPECT_EQ(requests[0].header("X-Trace"), "t-1");
  EXPECT_FALSE(requests[0].header("Expect"));
}

TEST_F(HttpClientTest, ErrorStatusesAreResponsesNotFailures) {
  server.push(ScriptedResponse::json(429, R"({"retry_after":3})"));
  const auto response = client.send(post("/", "{}"));
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 429);
  EXPECT_FALSE(response->is_success());
  EXPECT_EQ(response->body, R"({"retry_after":3})");
}

// The scripted server sets a response aside for the request whose body holds its text; the others
// take the script in order.
TEST_F(HttpClientTest, AScriptedResponseSetAsideGoesToTheRequestThatHoldsItsText) {
  server.push(ScriptedResponse::text(200, "first in order"));
  server.push(ScriptedResponse::text(200, "second in order"));
  server.push_for("side", ScriptedResponse::text(200, "for the side request"));
  const struct {
    const char* body;
    const char* answer;
  } cases[] = {
      {"main 1", "first in order"},
      {"a side request", "for the side request"},
      {"another side request", "second in order"},  // the set-aside response is taken once
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const auto response = client.send(post("/", c.body));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->body, c.answer);
  }
}

TEST_F(HttpClientTest, ReusesIdleConnectionsUpToThePerHostLimit) {
  for (int i = 0; i < 3; ++i) server.push(ScriptedResponse::text(200, "x"));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(client.send(post("/", "")));
  EXPECT_EQ(server.connection_count(), 1u);
  EXPECT_EQ(client.idle_connection_count(), 1u);

  auto options = direct_options();
  options.max_idle_per_host = 0;
  HttpClient no_pool(options);
  for (int i = 0; i < 2; ++i) server.push(ScriptedResponse::text(200, "x"));
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(no_pool.send(post("/", "")));
  EXPECT_EQ(server.connection_count(), 3u);
  EXPECT_EQ(no_pool.idle_connection_count(), 0u);
}

TEST_F(HttpClientTest, StreamDeliversTheHeadThenThePiecesInOrder) {
  auto gate = std::make_shared<Gate>();
  server.push(ScriptedResponse::event_stream(
      {Chunk{"data: 1\n\n"}, WaitFor{gate}, Chunk{"data: 2\n\n"}}));
  struct OpenOnFirstPiece : Recorder {
    std::shared_ptr<Gate> gate;
    StreamControl on_body(std::string_view bytes) override {
      gate->open();  // the second chunk is written only after the first has arrived
      return Recorder::on_body(bytes);
    }
  } receiver;
  receiver.gate = gate;

  const auto end = client.stream(post("/stream", "{}"), receiver);

  ASSERT_TRUE(end) << end.error().full_text();
  EXPECT_EQ(*end, StreamEnd::Completed);
  ASSERT_TRUE(receiver.head);
  EXPECT_EQ(receiver.head->status, 200);
  EXPECT_EQ(find_header(receiver.head->headers, "Content-Type"), "text/event-stream");
  EXPECT_EQ(receiver.pieces, (std::vector<std::string>{"data: 1\n\n", "data: 2\n\n"}));
}

TEST_F(HttpClientTest, ReceiverCanStopAStream) {
  auto never = std::make_shared<Gate>();
  server.push(ScriptedResponse::event_stream({Chunk{"data: 1\n\n"}, WaitFor{never}}));
  Recorder receiver;
  receiver.stop_after_bytes = 1;
  const auto end = client.stream(post("/stream", "{}"), receiver);
  never->open();
  ASSERT_TRUE(end);
  EXPECT_EQ(*end, StreamEnd::Stopped);
  EXPECT_EQ(receiver.body, "data: 1\n\n");
}

// A receiver that wants no more keeps the connection of a body that ends with what it read, and
// closes the one of a body that goes on.
TEST_F(HttpClientTest, AFinishedStreamLeavesItsConnectionWhenTheBodyEnds) {
  auto never = std::make_shared<Gate>();
  server.push(ScriptedResponse::event_stream({Chunk{"data: 1\n\n"}, Chunk{"data: [DONE]\n\n"}}));
  server.push(ScriptedResponse::event_stream({Chunk{"data: 2\n\n"}}));
  server.push(ScriptedResponse::event_stream({Chunk{"data: 3\n\n"}, WaitFor{never}}));
  server.push(ScriptedResponse::event_stream({Chunk{"data: 4\n\n"}}));
  const struct {
    const char* body;
    StreamEnd end;
    std::size_t idle;
    std::size_t connections;
  } cases[] = {{"data: 1\n\n", StreamEnd::Completed, 1, 1},
               {"data: 2\n\n", StreamEnd::Completed, 1, 1},
               {"data: 3\n\n", StreamEnd::Stopped, 0, 1},
               {"data: 4\n\n", StreamEnd::Completed, 1, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    Recorder receiver;
    receiver.finish_after_bytes = 1;
    const auto end = client.stream(post("/stream", "{}"), receiver);
    ASSERT_TRUE(end) << end.error().full_text();
    EXPECT_EQ(*end, c.end);
    EXPECT_EQ(receiver.body, c.body) << "what came after the finish is dropped";
    EXPECT_EQ(client.idle_connection_count(), c.idle);
    EXPECT_EQ(server.connection_count(), c.connections);
  }
  never->open();
}

TEST_F(HttpClientTest, ReportsEachWayAnExchangeFails) {
  auto never = std::make_shared<Gate>();
  const struct {
    const char* name;
    ScriptedResponse response;
    TransportErrorKind kind;
    bool response_started;
  } cases[] = {
      {"closed before any response", [] {
         ScriptedResponse r;
         r.before_head = {Close{}};
         return r;
       }(), TransportErrorKind::Receive, false},
      {"no head before the time-out", [&] {
         ScriptedResponse r = ScriptedResponse::text(200, "late");
         r.before_head = {WaitFor{never}};
         return r;
       }(), TransportErrorKind::Timeout, false},
      {"body stalls past the time-out",
       ScriptedResponse::event_stream({Chunk{"data: 1\n\n"}, WaitFor{never}}),
       TransportErrorKind::Timeout, true},
      {"chunked body cut in the middle",
       ScriptedResponse::event_stream({Chunk{"data: 1\n\n"}, Close{}}),
       TransportErrorKind::UnexpectedEnd, true},
      {"body shorter than its length", [] {
         ScriptedResponse r = ScriptedResponse::text(200, "abc");
         r.declared_length = 10;
         r.body.push_back(Close{});
         return r;
       }(), TransportErrorKind::UnexpectedEnd, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.push(c.response);
    server.push(c.response);
    auto request = post("/", "{}");
    request.timeout = 300ms;
    Recorder receiver;
    const auto end = client.stream(request, receiver);
    ASSERT_FALSE(end);
    EXPECT_EQ(end.error().kind, c.kind) << end.error().full_text();
    EXPECT_EQ(end.error().response_started, c.response_started);
    EXPECT_EQ(receiver.head.has_value(), c.response_started);
    const auto blocking = client.send(request);
    ASSERT_FALSE(blocking);
    EXPECT_EQ(blocking.error().kind, c.kind) << blocking.error().full_text();
  }
  never->open();
}

TEST_F(HttpClientTest, BodyTimeOutAndBreakTextsSayBodyError) {
  server.push(ScriptedResponse::event_stream({Chunk{"data: 1\n\n"}, Close{}}));
  Recorder receiver;
  const auto end = client.stream(post("/", "{}"), receiver);
  ASSERT_FALSE(end);
  EXPECT_NE(end.error().full_text().find("body error"), std::string::npos);
  EXPECT_NE(end.error().full_text().find("; caused by: "), std::string::npos);
}

TEST_F(HttpClientTest, AbortCheckCancelsAWaitingExchangePromptly) {
  auto never = std::make_shared<Gate>();
  server.push(ScriptedResponse::event_stream({Chunk{"data: 1\n\n"}, WaitFor{never}}));
  std::atomic<bool> cancel{false};
  auto request = post("/", "{}");
  request.should_abort = [&] { return cancel.load(); };
  std::jthread canceller([&] {
    server.wait_for_requests(1, 10s);
    cancel = true;
  });
  Recorder receiver;
  const auto started = std::chrono::steady_clock::now();
  const auto end = client.stream(request, receiver);
  ASSERT_FALSE(end);
  EXPECT_EQ(end.error().kind, TransportErrorKind::Cancelled);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  never->open();
}

TEST_F(HttpClientTest, RefusedConnectionAndBadAddressesAreTransportErrors) {
  // A port bound and never listening: the connection is refused.
  const std::uint16_t closed = testing::closed_loopback_port();

  HttpRequest refused;
  refused.url = "http://127.0.0.1:" + std::to_string(closed) + "/";
  const auto a = client.send(refused);
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().kind, TransportErrorKind::Connect);
  // curl's own detail says only that it could not connect; the refusal is the system's text.
  EXPECT_EQ(a.error().os_error, "Connection refused");

  HttpRequest other_scheme;
  other_scheme.url = "file:///etc/passwd";
  const auto b = client.send(other_scheme);
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error().kind, TransportErrorKind::InvalidRequest);
}

TEST_F(HttpClientTest, AHeaderThatWouldSplitItsLineIsRefusedBeforeAnythingIsSent) {
  const Header bad[] = {{"X-Token", "a\r\nX-Injected: 1"}, {"X-Token", "a\nb"}, {"X-Token", std::string("a\0b", 3)},
                        {"X-Bad\r\nName", "v"}};
  for (const Header& header : bad) {
    SCOPED_TRACE(header.name + "=" + header.value);
    auto request = post("/", "");
    request.headers.push_back(header);
    const auto response = client.send(request);
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind, TransportErrorKind::InvalidRequest);
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpClientTest, CredentialHeadersNeverFollowARedirectToAnotherOrigin) {
  ScriptedHttpServer other;
  auto moved = ScriptedResponse::text(302, "");
  moved.headers.push_back({"Location", other.url("/there")});
  auto here = ScriptedResponse::text(307, "");
  here.headers.push_back({"Location", "/again"});
  server.push(here);
  server.push(moved);
  server.push(ScriptedResponse::text(200, "unused"));
  other.push(ScriptedResponse::text(200, "done"));
  HttpRequest request;
  request.url = server.url("/first");
  request.headers = {{"PRIVATE-TOKEN", "p"}, {"Authorization", "Bearer a"}, {"Cookie", "c=1"}, {"X-Trace", "t"}};
  const auto response = client.send(request);  // no redirect hook: the client follows by itself
  ASSERT_TRUE(response) << response.error().full_text();
  EXPECT_EQ(response->body, "done");
  const auto first = server.requests();
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[1].target, "/again");
  EXPECT_EQ(first[1].header("PRIVATE-TOKEN"), "p") << "the same origin keeps them";
  const auto landed = other.requests();
  ASSERT_EQ(landed.size(), 1u);
  for (const char* name : {"PRIVATE-TOKEN", "Authorization", "Cookie"}) EXPECT_FALSE(landed[0].header(name)) << name;
  EXPECT_EQ(landed[0].header("X-Trace"), "t");
}

TEST_F(HttpClientTest, BoundsTheBodyOfABlockingCall) {
  server.push(ScriptedResponse::text(200, std::string(5000, 'x')));
  auto request = post("/", "");
  request.max_response_bytes = 1000;
  const auto response = client.send(request);
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().kind, TransportErrorKind::TooLarge);
}

TEST_F(HttpClientTest, FollowsRedirectsOnlyWhenAsked) {
  auto redirect = ScriptedResponse::text(302, "");
  redirect.headers.push_back({"Location", server.url("/moved")});
  server.push(redirect);
  server.push(ScriptedResponse::text(200, "here"));
  HttpRequest get;
  get.url = server.url("/old");
  const auto followed = client.send(get);
  ASSERT_TRUE(followed);
  EXPECT_EQ(followed->status, 200);
  EXPECT_EQ(followed->body, "here");

  server.push(redirect);
  get.max_redirects = 0;
  const auto kept = client.send(get);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->status, 302);
  EXPECT_EQ(find_header(kept->headers, "location"), server.url("/moved"));
}

// A hook that records what it was asked and answers from a list (follow when it runs out).
struct HookLog {
  std::vector<std::pair<std::string, int>> asked;
  std::vector<std::expected<RedirectFollow, std::string>> answers;
  RedirectHook hook() {
    return [this](std::string_view target, int followed) -> std::expected<RedirectFollow, std::string> {
      asked.emplace_back(std::string(target), followed);
      if (asked.size() <= answers.size()) return answers[asked.size() - 1];
      return RedirectFollow{};
    };
  }
};

ScriptedResponse redirect_to(int status, std::string location) {
  auto r = ScriptedResponse::text(status, "moved body");
  r.headers.push_back({"Location", std::move(location)});
  return r;
}

TEST_F(HttpClientTest, RedirectHookSeesEveryAbsoluteTargetBeforeItIsFollowed) {
  ScriptedHttpServer second;
  server.push(redirect_to(302, "/relative?q=1"));
  server.push(redirect_to(307, second.url("/next")));
  second.push(ScriptedResponse::text(200, "arrived"));
  HookLog log;
  auto request = post("/start", R"({"a":1})");
  request.headers.push_back({"Authorization", "Bearer k"});
  request.redirect_hook = log.hook();

  const auto response = client.send(request);

  ASSERT_TRUE(response) << response.error().full_text();
  EXPECT_EQ(response->body, "arrived");
  ASSERT_EQ(log.asked.size(), 2u);
  EXPECT_EQ(log.asked[0], std::make_pair(server.url("/relative?q=1"), 0));
  EXPECT_EQ(log.asked[1], std::make_pair(second.url("/next"), 1));
  const auto first = server.requests();
  ASSERT_EQ(first.size(), 2u);
  // 302 turns the POST into a GET without a body; 307 keeps the method (here the GET).
  EXPECT_EQ(first[1].method, "GET");
  EXPECT_EQ(first[1].body, "");
  ASSERT_EQ(second.requests().size(), 1u);
  EXPECT_EQ(second.requests()[0].method, "GET");
  // Credentials stay with the origin they were meant for.
  EXPECT_EQ(first[1].header("Authorization"), "Bearer k");
  EXPECT_FALSE(second.requests()[0].header("Authorization"));
}

TEST_F(HttpClientTest, RefusedRedirectEndsTheExchangeWithTheHookTextAndSendsNothing) {
  ScriptedHttpServer target;
  server.push(redirect_to(301, target.url("/secret")));
  HookLog log;
  log.answers.push_back(std::unexpected(std::string("不许去")));
  HttpRequest request;
  request.url = server.url("/start");
  request.redirect_hook = log.hook();

  const auto response = client.send(request);

  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().kind, TransportErrorKind::Refused);
  EXPECT_EQ(response.error().full_text(), "不许去");
  EXPECT_EQ(target.connection_count(), 0u);

  // The hook's pins steer the next hop: a made-up name reaches the pinned loopback address.
  server.push(redirect_to(302, "http://pinned.invalid:" + std::to_string(target.port()) + "/p"));
  target.push(ScriptedResponse::text(200, "pinned"));
  log.answers.push_back(RedirectFollow{{HostPin{"PINNED.invalid", target.port(), {"127.0.0.1"}}}});
  const auto pinned = client.send(request);
  ASSERT_TRUE(pinned) << pinned.error().full_text();
  EXPECT_EQ(pinned->body, "pinned");
}

TEST_F(HttpClientTest, StreamedCallWithARedirectHookDeliversOnlyTheFinalResponse) {
  server.push(redirect_to(308, "/final"));
  server.push(ScriptedResponse::text(200, "final body"));
  HookLog log;
  HttpRequest request;
  request.url = server.url("/start");
  request.redirect_hook = log.hook();
  Recorder recorder;
  const auto end = client.stream(request, recorder);
  ASSERT_TRUE(end) << end.error().full_text();
  ASSERT_TRUE(recorder.head);
  EXPECT_EQ(recorder.head->status, 200);
  EXPECT_EQ(recorder.body, "final body");  // nothing of the redirect's own body
  EXPECT_EQ(log.asked.size(), 1u);
}

TEST_F(HttpClientTest, RedirectHookChainIsBoundedByMaxRedirects) {
  for (int i = 0; i < 3; ++i) server.push(redirect_to(302, "/again"));
  HookLog log;
  HttpRequest request;
  request.url = server.url("/start");
  request.max_redirects = 2;
  request.redirect_hook = log.hook();
  const auto response = client.send(request);
  ASSERT_FALSE(response);
  EXPECT_EQ(log.asked.size(), 2u);
  EXPECT_EQ(server.requests().size(), 3u);

  // With no redirects allowed the 3xx is the answer and the hook is not asked.
  server.push(redirect_to(302, "/again"));
  request.max_redirects = 0;
  const auto kept = client.send(request);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->status, 302);
  EXPECT_EQ(log.asked.size(), 2u);
}

TEST_F(HttpClientTest, PinnedNameReachesThePinnedAddressOnItsOwnConnection) {
  server.push(ScriptedResponse::text(200, "plain"));
  server.push(ScriptedResponse::text(200, "pinned"));
  HttpRequest plain;
  plain.url = server.url("/a");
  ASSERT_TRUE(client.send(plain));
  ASSERT_EQ(client.idle_connection_count(), 1u);

  HttpRequest pinned;
  pinned.url = server.url("/b");
  pinned.pinned_addresses = {HostPin{"127.0.0.1", server.port(), {"127.0.0.1"}}};
  const auto response = client.send(pinned);
  ASSERT_TRUE(response) << response.error().full_text();
  EXPECT_EQ(response->body, "pinned");
  // The idle unpinned connection was not taken for the pinned request.
  EXPECT_EQ(server.connection_count(), 2u);

  HttpRequest named;
  named.url = "http://no-such-name.invalid:" + std::to_string(server.port()) + "/c";
  named.pinned_addresses = {HostPin{"no-such-name.invalid", server.port(), {"127.0.0.1"}}};
  server.push(ScriptedResponse::text(200, "by pin"));
  const auto by_pin = client.send(named);
  ASSERT_TRUE(by_pin) << by_pin.error().full_text();
  EXPECT_EQ(by_pin->body, "by pin");
  EXPECT_EQ(server.requests().back().header("Host"),
            "no-such-name.invalid:" + std::to_string(server.port()));
}

TEST(HttpClientProxy, ExplicitProxyCarriesTheRequestAndNoProxyBypassesIt) {
  ScriptedHttpServer proxy;
  ScriptedHttpServer origin;
  HttpClientOptions options;
  options.proxy.mode = ProxyMode::Explicit;
  options.proxy.url = proxy.url();
  HttpClient via_proxy(options);
  proxy.push(ScriptedResponse::text(200, "from proxy"));
  HttpRequest request;
  request.url = "http://origin.invalid/path";
  const auto response = via_proxy.send(request);
  ASSERT_TRUE(response) << response.error().full_text();
  EXPECT_EQ(response->body, "from proxy");
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(proxy.requests()[0].target, "http://origin.invalid/path");

  options.proxy.no_proxy = "127.0.0.1";
  HttpClient bypassing(options);
  origin.push(ScriptedResponse::text(200, "direct"));
  request.url = origin.url("/x");
  const auto direct = bypassing.send(request);
  ASSERT_TRUE(direct) << direct.error().full_text();
  EXPECT_EQ(direct->body, "direct");
  EXPECT_EQ(proxy.requests().size(), 1u);
}

TEST(HttpClientProxy, NoneIgnoresTheEnvironment) {
  zelt::testing::ScopedEnv http_proxy("http_proxy", "http://127.0.0.1:9");
  zelt::testing::ScopedEnv all_proxy("ALL_PROXY", "http://127.0.0.1:9");
  ScriptedHttpServer origin;
  origin.push(ScriptedResponse::text(200, "direct"));
  HttpClient client(direct_options());
  HttpRequest request;
  request.url = origin.url("/");
  const auto response = client.send(request);
  ASSERT_TRUE(response) << response.error().full_text();
  EXPECT_EQ(response->body, "direct");
}

}  // namespace
}  // namespace zelt::http
