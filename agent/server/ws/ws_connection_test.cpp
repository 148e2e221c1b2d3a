#include "agent/server/ws/ws_connection.hpp"

#include <thread>

#include <gtest/gtest.h>

#include "agent/server/router_test_server.hpp"
#include "agent/server/testing/ide_test_client.hpp"

namespace zelt::server {
namespace {

using testing::IdeClient;

// The IDE route served on a free port with short limits, its registry visible to the test.
class WsConnectionTest : public ::testing::Test {
 protected:
  void serve(std::chrono::milliseconds idle_limit = std::chrono::seconds(120)) {
    state_.idle_limit = idle_limit;
    Router router;
    add_ide_routes(router, state_);
    server_.start(std::move(router));
  }
  // Waits (bounded) until the registry holds `count` entries.
  bool registry_holds(std::size_t count) {
    for (int i = 0; i < 400; ++i) {
      if (state_.connections->size() == count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  IdeRouteState state_;
  testing::RouterTestServer server_;
};

TEST_F(WsConnectionTest, EachConnectionHasItsOwnSessionUntilItCloses) {
  serve();
  IdeClient first, second;
  ASSERT_EQ(first.connect(server_.port(), "/v1/ide/connect?capabilities=done.payload.v1,%20x"), 101);
  ASSERT_EQ(second.connect(server_.port(), "/v1/ide/connect"), 101);
  const std::string a = first.read()["payload"]["session_id"];
  const std::string b = second.read()["payload"]["session_id"];
  EXPECT_NE(a, b);
  ASSERT_TRUE(registry_holds(2));
  const auto record = state_.connections->find(a);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->capabilities, (std::vector<std::string>{"done.payload.v1", "x"}));
  EXPECT_FALSE(record->running) << "no chat runs yet";
  EXPECT_NE(record->handle, state_.connections->find(b)->handle);

  first.send(R"({"type":"context.doc","payload":{"path":"a.txt","content":"x","selection":{"start":1,"end":2}}})");
  first.send(R"({"type":"chat.user","payload":{"message":"hi"}})");
  EXPECT_EQ(first.read()["type"], "chat.error");  // frames are applied in order: the document is in place
  {
    std::shared_lock lock(record->state_mu);
    ASSERT_TRUE(record->context_doc.has_value());
    EXPECT_EQ(record->context_doc->selection, (core::DocSelection{1, 2}));
  }

  first.close();
  ASSERT_TRUE(registry_holds(1));
  EXPECT_FALSE(record->running);
  EXPECT_EQ(state_.connections->find(a), nullptr);
  // The session was told to stop: its driver ends.
  for (int i = 0; i < 400 && !session::driver_exited(*record->handle); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(session::driver_exited(*record->handle));
}

// A frame whose payload repeats a key is dropped: it does not stand for its last value.
TEST_F(WsConnectionTest, AFrameWhosePayloadRepeatsAKeyIsDropped) {
  serve();
  IdeClient client;
  ASSERT_EQ(client.connect(server_.port(), "/v1/ide/connect"), 101);
  const std::string id = client.read()["payload"]["session_id"];
  ASSERT_TRUE(registry_holds(1));
  const auto record = state_.connections->find(id);
  ASSERT_NE(record, nullptr);

  client.send(R"({"type":"context.doc","payload":{"path":"a.txt","content":"first"}})");
  client.send(R"({"type":"context.doc","payload":{"path":"b.txt","content":"x","content":"second"}})");
  client.send(R"({"type":"context.doc","payload":{"path":"c.txt","content":"y","selection":{"start":1,"end":2,"end":3}}})");
  client.send(R"({"type":"chat.user","payload":{"message":"hi"}})");
  EXPECT_EQ(client.read()["type"], "chat.error");  // every frame before it is applied or dropped
  std::shared_lock lock(record->state_mu);
  ASSERT_TRUE(record->context_doc.has_value());
  EXPECT_EQ(record->context_doc->path, "a.txt");
  EXPECT_EQ(record->context_doc->content, "first");
}

TEST_F(WsConnectionTest, SilenceLongerThanTheIdleLimitTearsTheConnectionDown) {
  serve(std::chrono::milliseconds(300));
  IdeClient quiet;
  ASSERT_EQ(quiet.connect(server_.port(), "/v1/ide/connect"), 101);
  EXPECT_EQ(quiet.read()["type"], "session.ready");
  ASSERT_TRUE(registry_holds(1));
  // The client only reads: after its answer to the first keep-alive ping nothing more arrives.
  EXPECT_TRUE(quiet.read().is_null());
  EXPECT_TRUE(quiet.closed());
  EXPECT_TRUE(registry_holds(0));
}

TEST_F(WsConnectionTest, AServerShutdownEndsOpenConnections) {
  serve();
  IdeClient open;
  ASSERT_EQ(open.connect(server_.port(), "/v1/ide/connect"), 101);
  EXPECT_EQ(open.read()["type"], "session.ready");
  server_.stop();  // fails the test when the listener waits for the connection past its limit
  EXPECT_TRUE(registry_holds(0));
}

}  // namespace
}  // namespace zelt::server
