#include "agent/server/openai_api/gateway_stream.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace zelt::openai_api {
namespace {

using namespace std::chrono_literals;
using Item = provider::GatewayStreamItem;

// The connection's side, recorded; it can go away after a number of writes.
class RecordingSink : public server::BodySink {
 public:
  bool write(std::string_view bytes) override {
    if (!client_connected()) return false;
    written.emplace_back(bytes);
    return true;
  }
  bool client_connected() const override { return !leave_after || written.size() < *leave_after; }
  std::vector<std::string> written;
  std::optional<std::size_t> leave_after;
};

class SseWriter : public ::testing::Test {
 protected:
  GatewayStream stream{std::make_shared<provider::GatewayItemChannel>(), provider::make_cancel_flag()};
  RecordingSink sink;
};

TEST_F(SseWriter, EventsEndings) {
  const struct {
    const char* name;
    std::vector<Item> items;
    bool close;
    std::vector<std::string> written;
  } rows[] = {
      {"chunks then Done", {Item{Item::Chunk{"{\"a\":1}"}}, Item{Item::Done{}}}, false,
       {"data: {\"a\":1}\n\n", "data: [DONE]\n\n"}},
      {"an error ends with its body and [DONE]",
       {Item{Item::Chunk{"{}"}}, Item{provider::gateway_error("boom", "api_error")}, Item{Item::Chunk{"late"}}}, false,
       {"data: {}\n\n", "data: {\"error\":{\"message\":\"boom\",\"type\":\"api_error\"}}\n\n", "data: [DONE]\n\n"}},
      {"a channel the relay closed", {Item{Item::Chunk{"x"}}}, true, {"data: x\n\n", "data: [DONE]\n\n"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    GatewayStream s{std::make_shared<provider::GatewayItemChannel>(), provider::make_cancel_flag()};
    for (const auto& item : row.items) s.items->send(item);
    if (row.close) s.items->close();
    RecordingSink out;
    gateway_sse_stream(s, out);
    EXPECT_EQ(out.written, row.written);
    EXPECT_TRUE(s.cancel->load());
    EXPECT_TRUE(s.items->is_closed());
  }
}

TEST_F(SseWriter, KeepAliveCommentWhileNothingComes) {
  std::jthread relay([this] {
    // Nothing is sent until the writer has written its keep-alive.
    while (sink.written.empty() && !stream.cancel->load()) std::this_thread::yield();
    stream.items->send(Item{Item::Done{}});
  });
  gateway_sse_stream(stream, sink, 0ms);
  ASSERT_GE(sink.written.size(), 2u);
  EXPECT_EQ(sink.written.front(), ":\n\n");
  EXPECT_EQ(sink.written.back(), "data: [DONE]\n\n");
}

TEST_F(SseWriter, AClientThatLeavesSetsTheCancelFlagAndClosesTheChannel) {
  sink.leave_after = 1;
  stream.items->send(Item{Item::Chunk{"1"}});
  stream.items->send(Item{Item::Chunk{"2"}});
  gateway_sse_stream(stream, sink);
  EXPECT_EQ(sink.written, std::vector<std::string>{"data: 1\n\n"});
  EXPECT_TRUE(stream.cancel->load());
  EXPECT_FALSE(stream.items->send(Item{Item::Done{}}));  // the relay's next send fails
}

}  // namespace
}  // namespace zelt::openai_api
