#include "agent/server/openai_api/gateway_stream.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

namespace zelt::openai_api {
namespace {

using namespace std::chrono_literals;
using Event = provider::StreamEvent;

// The connection's side, recorded; it can go away after a number of writes.
class RecordingSink : public server::BodySink {
 public:
  bool write(std::string_view bytes) override {
    if (!client_connected()) return false;
    std::lock_guard lock(mu);
    written.emplace_back(bytes);
    if (bytes == ":\n\n") ++keep_alives;
    return true;
  }
  bool client_connected() const override {
    std::lock_guard lock(mu);
    return !leave_after || written.size() < *leave_after;
  }
  mutable std::mutex mu;
  std::vector<std::string> written;
  std::optional<std::size_t> leave_after;
  std::atomic<int> keep_alives{0};
};

// A started stream over a channel the test feeds.
GatewayStream stream_over(const std::shared_ptr<provider::StreamChannel>& channel) {
  return GatewayStream{std::make_shared<provider::CompletionStream>(channel), provider::make_cancel_flag(),
                       "chatcmpl-1", "assistant", 1700000000, [] { return config::OpenAiGatewaySettings{}; }};
}

// What each written event says: its chunk's delta and finish reason, "usage" for the usage chunk,
// an error's message, or the text itself.
std::vector<std::string> said(const std::vector<std::string>& written) {
  std::vector<std::string> out;
  for (const std::string& piece : written) {
    if (!piece.starts_with("data: {")) {
      out.push_back(piece);
      continue;
    }
    const auto json = nlohmann::json::parse(piece.substr(6));
    if (json.contains("error")) {
      out.push_back("error " + json["error"]["message"].get<std::string>());
      continue;
    }
    if (json.contains("usage")) {
      out.push_back("usage");
      continue;
    }
    const auto& choice = json["choices"][0];
    out.push_back(choice["delta"].dump() + " " + choice.value("finish_reason", nlohmann::json()).dump());
  }
  return out;
}

TEST(SseWriter, EventsEndings) {
  const struct {
    const char* name;
    std::vector<Event> events;
    std::vector<std::string> said;
  } rows[] = {
      {"text then usage",
       {Event{Event::TextDelta{"a"}}, Event{Event::Usage{}}},
       {R"({"role":"assistant"} null)", R"({"content":"a"} null)", R"({} "stop")", "usage", "data: [DONE]\n\n"}},
      {"an error ends with its body and [DONE]",
       {Event{Event::TextDelta{"a"}}, Event{Event::Error{"网络错误: boom"}}, Event{Event::TextDelta{"late"}}},
       {R"({"role":"assistant"} null)", R"({"content":"a"} null)", "error boom", "data: [DONE]\n\n"}},
      {"a provider stream that closed without usage",
       {Event{Event::TextDelta{"x"}}},
       {R"({"role":"assistant"} null)", R"({"content":"x"} null)", R"({} "stop")", "usage", "data: [DONE]\n\n"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto channel = std::make_shared<provider::StreamChannel>();
    for (const auto& event : row.events) channel->send(event);
    channel->close();
    const GatewayStream stream = stream_over(channel);
    RecordingSink sink;
    gateway_sse_stream(stream, sink);
    EXPECT_EQ(said(sink.written), row.said);
    EXPECT_TRUE(stream.cancel->load());
  }
}

TEST(SseWriter, KeepAliveCommentWhileNothingComes) {
  auto channel = std::make_shared<provider::StreamChannel>();
  const GatewayStream stream = stream_over(channel);
  RecordingSink sink;
  std::jthread provider([&] {
    // Nothing comes until the writer has written its keep-alive.
    while (sink.keep_alives.load() == 0 && !stream.cancel->load()) std::this_thread::sleep_for(1ms);
    channel->send(Event{Event::Usage{}});
  });
  gateway_sse_stream(stream, sink, 0ms);
  const auto out = said(sink.written);
  ASSERT_GE(out.size(), 4u);
  EXPECT_EQ(out[1], ":\n\n");
  EXPECT_EQ(out.back(), "data: [DONE]\n\n");
}

TEST(SseWriter, AClientThatLeavesSetsTheCancelFlagAndDroppingTheStreamStopsTheProvider) {
  auto channel = std::make_shared<provider::StreamChannel>();
  channel->send(Event{Event::TextDelta{"1"}});
  channel->send(Event{Event::TextDelta{"2"}});
  GatewayStream stream = stream_over(channel);
  RecordingSink sink;
  sink.leave_after = 2;
  gateway_sse_stream(stream, sink);
  EXPECT_EQ(said(sink.written), (std::vector<std::string>{R"({"role":"assistant"} null)", R"({"content":"1"} null)"}));
  EXPECT_TRUE(stream.cancel->load());
  stream.events.reset();
  EXPECT_FALSE(channel->send(Event{Event::TextDelta{"3"}}));  // the provider's next send fails
}

}  // namespace
}  // namespace zelt::openai_api
