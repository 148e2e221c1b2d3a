// The stream worker's shared loop, against a scripted service on 127.0.0.1: a minimal wire logic
// (every non-empty line is a text delta, a plain reply is its text) shows what the loop itself
// does with each kind of answer, and how it holds and frees the provider slot.
#include "ai/provider/stream_worker.hpp"

#include <gtest/gtest.h>

#include <memory>

#include <nlohmann/json.hpp>

#include "ai/provider/provider_exchange.hpp"
#include "ai/provider/provider_slot.hpp"
#include "base/http/testing/scripted_http_server.hpp"

namespace zelt::provider {
namespace {

using namespace std::chrono_literals;
using http::testing::ScriptedHttpServer;
using http::testing::ScriptedResponse;
using http::testing::Chunk;
using http::testing::Gate;
using http::testing::WaitFor;
using E = StreamEvent;

TEST(AttemptEndTest, EachAnswerGoesToItsOwnEnding) {
  struct Case {
    const char* name;
    bool streaming;
    int status;  // 0: no answer arrived
    std::optional<http::TransportErrorKind> failure;
    AttemptEnd expected;
  };
  using K = http::TransportErrorKind;
  const Case cases[] = {
      {"cancelled while connecting", true, 0, K::Cancelled, AttemptEnd::Cancelled},
      {"refused connection", true, 0, K::Connect, AttemptEnd::TransportFailed},
      {"event stream read to its end", true, 200, std::nullopt, AttemptEnd::EventStream},
      // A cancelled or broken event stream still ends as a stream: it may owe the counts so far.
      {"event stream cancelled mid-way", true, 200, K::Cancelled, AttemptEnd::EventStream},
      {"event stream cut short", true, 200, K::UnexpectedEnd, AttemptEnd::EventStream},
      {"plain reply", false, 200, std::nullopt, AttemptEnd::PlainReply},
      {"plain reply cut short", false, 200, K::Body, AttemptEnd::PlainReply},
      {"plain reply cancelled", false, 200, K::Cancelled, AttemptEnd::Cancelled},
      {"error status", true, 400, std::nullopt, AttemptEnd::ErrorStatus},
      {"error status whose body broke off", true, 500, K::Body, AttemptEnd::ErrorStatus},
      {"error status cancelled", true, 429, K::Cancelled, AttemptEnd::Cancelled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StreamAttempt attempt(c.streaming, [](std::string_view) { return true; });
    if (c.status != 0) attempt.on_head(http::ResponseHead{c.status, {}});
    std::optional<http::TransportError> failure;
    if (c.failure) {
      failure.emplace();
      failure->kind = *c.failure;
      failure->response_started = c.status != 0;
    }
    EXPECT_EQ(classify_attempt_end(attempt, failure), c.expected);
  }
}

std::expected<CompletionResult, ApiError> reply_as_text(std::string_view body) {
  CompletionResult result;
  result.content = std::string(body);
  return result;
}

// Streams until a 503 makes it ask once more without streaming.
class EchoWorker final : public StreamWorker {
 public:
  EchoWorker(StreamWorkerSetup setup, std::string url)
      : StreamWorker(std::move(setup), reply_as_text), url_(std::move(url)) {}

 private:
  http::HttpRequest next_request() override {
    return provider_post_request(url_, {}, nlohmann::json{{"stream", streaming_}},
                                 transport().stream_timeout);
  }
  bool streaming() const override { return streaming_; }
  bool take_line(std::string_view line) override {
    return line.empty() || send(E{E::TextDelta{std::string(line)}});
  }
  void finish_stream(StreamAttempt& attempt,
                     const std::optional<http::TransportError>& failure) override {
    switch (end_event_stream(attempt, failure)) {
      case EventStreamEnd::Over:
        return;
      case EventStreamEnd::EndOfData:
        send(E{E::Usage{TokenUsage{1, 1, 2}}});
        return;
      case EventStreamEnd::BrokenOff:
        send_error(broken_stream_text(*failure, "cut"));
        return;
    }
  }
  Next adjust_after_error(std::uint16_t status, const std::string&) override {
    if (!streaming_ || status != 503) return Next::Stop;
    streaming_ = false;
    return Next::Retry;
  }
  std::string_view shown_url() const override { return url_; }

  std::string url_;
  bool streaming_ = true;
};

class StreamWorkerTest : public ::testing::Test {
 protected:
  StreamWorkerTest() {
    http::HttpClientOptions options;
    options.proxy.mode = http::ProxyMode::None;
    transport.client = std::make_shared<const http::HttpClient>(options);
    transport.stream_timeout = 10s;
    profile.id = "p1";
    profile.base_url = server.url("/v1");
  }
  ~StreamWorkerTest() override { install_provider_services({}); }

  CompletionStream start(CancelFlag cancel = nullptr) {
    return start_stream_worker(std::make_unique<EchoWorker>(
        stream_worker_setup(profile, settings, std::move(cancel), transport), server.url("/chat")));
  }

  static std::vector<StreamEvent> read_all(CompletionStream& stream) {
    std::vector<StreamEvent> events;
    while (auto event = stream.receive_for(10s)) events.push_back(std::move(*event));
    return events;
  }

  ScriptedHttpServer server;
  ProviderTransport transport;
  ApiProfile profile;
  ProviderSettings settings;
};

TEST_F(StreamWorkerTest, EveryKindOfAnswerEndsTheStreamItsOwnWay) {
  struct Case {
    const char* name;
    std::vector<ScriptedResponse> script;
    std::vector<StreamEvent> expected;
  };
  std::vector<Case> cases;
  cases.push_back({"lines to the end of the data",
                   {ScriptedResponse::event_stream_chunks({"a\n", "\nb", "c\n"})},
                   {{E::TextDelta{"a"}}, {E::TextDelta{"bc"}}, {E::Usage{TokenUsage{1, 1, 2}}}}});
  cases.push_back({"an adjusted attempt whose plain reply arrives as events",
                   {ScriptedResponse::json(503, R"({"error":"busy"})"),
                    ScriptedResponse::text(200, "whole reply")},
                   {{E::TextDelta{"whole reply"}}, {E::Usage{TokenUsage{}}}}});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (ScriptedResponse& r : c.script) server.push(std::move(r));
    auto stream = start();
    EXPECT_EQ(read_all(stream), c.expected);
  }
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].body, R"({"stream":true})");
  EXPECT_EQ(requests[2].body, R"({"stream":false})");
}

TEST_F(StreamWorkerTest, ErrorsArriveAsOneErrorEvent) {
  struct Case {
    const char* name;
    std::vector<ScriptedResponse> script;
    std::vector<std::string> in_text;
  };
  std::vector<Case> cases;
  cases.push_back({"a status that earns no retry is classified with the address",
                   {ScriptedResponse::json(404, R"({"error":"no such model"})")},
                   {"HTTP 404", "no such model", server.url("/chat")}});
  cases.push_back({"the retry's plain reply that is too large",
                   {ScriptedResponse::json(503, "{}"),
                    ScriptedResponse::text(200, std::string(kMaxProviderReplyBytes + 1, 'x'))},
                   {}});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (ScriptedResponse& r : c.script) server.push(std::move(r));
    auto stream = start();
    const auto events = read_all(stream);
    ASSERT_EQ(events.size(), 1u);
    const auto* error = std::get_if<E::Error>(&events[0].value);
    ASSERT_NE(error, nullptr);
    for (const std::string& part : c.in_text)
      EXPECT_NE(error->text.find(part), std::string::npos) << error->text;
  }
}

TEST_F(StreamWorkerTest, ABackgroundCallersStreamHoldsASlotThatIsFreeBeforeTheStreamCloses) {
  governor::enter_background_task();
  auto gate = std::make_shared<Gate>();
  server.push(ScriptedResponse::event_stream({Chunk{"first\n"}, WaitFor{gate}, Chunk{"second\n"}}));
  auto stream = start();
  ASSERT_TRUE(stream.receive_for(10s));
  // The worker thread carries its caller's mark, so it holds a slot while the provider streams.
  EXPECT_EQ(governor::process_governor().provider_slots_in_flight(), 1u);
  gate->open();
  read_all(stream);
  // The channel closed only after the slot went back.
  EXPECT_EQ(governor::process_governor().provider_slots_in_flight(), 0u);

  auto cancel = make_cancel_flag();
  cancel->store(true);
  server.push(ScriptedResponse::text(200, "unused"));
  auto cancelled = start(cancel);
  EXPECT_EQ(read_all(cancelled), std::vector<StreamEvent>{{E::Error{std::string(kCancelledText)}}});
  EXPECT_EQ(governor::process_governor().provider_slots_in_flight(), 0u);
  governor::leave_background_task();
}

TEST(ProviderParallelism, TheSettingsLimitsWithTheLocalCap) {
  ProviderSettings settings;
  settings.provider_max_concurrent = 3;
  settings.local_provider_max_concurrent = 1;
  settings.scheduled_interactive_reserved_slots = 1;
  const struct {
    const char* base_url;
    governor::Parallelism expected;
  } cases[] = {{"https://api.example.com/v1", {3, 1}}, {"http://127.0.0.1:8080/v1", {1, 1}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base_url);
    ApiProfile profile;
    profile.base_url = c.base_url;
    EXPECT_EQ(provider_parallelism(profile, settings), c.expected);
  }
}

}  // namespace
}  // namespace zelt::provider
