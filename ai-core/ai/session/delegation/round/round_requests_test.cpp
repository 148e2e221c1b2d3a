#include "ai/session/delegation/round/round_requests.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/session/delegation/round/round_testing.hpp"
#include "ai/session/provider_testing.hpp"
#include "ai/session/session.hpp"
#include "base/http/testing/scripted_http_server.hpp"

namespace zelt::delegation {
namespace {

using namespace std::chrono_literals;
using http::testing::ScriptedHttpServer;
using http::testing::ScriptedResponse;

std::string json_reply(std::string_view text) { return testing::text_answer(text); }

RoundItem item(std::string key) {
  RoundItem i;
  i.agent_id = key + "-agent";
  i.key = std::move(key);
  i.system_prompt = "你是子代理。";
  auto messages = std::make_shared<session::History>();
  messages->push_back(chat::text_message("user", "说明一下端口"));
  i.messages = std::move(messages);
  i.control = new_control_block();
  return i;
}

std::vector<SharedControlBlock> controls_of(const std::vector<RoundItem>& items) {
  std::vector<SharedControlBlock> controls;
  for (const auto& i : items) controls.push_back(i.control);
  return controls;
}

std::string outcome_text(const RoundReply& reply) {
  if (reply.failed()) return "error: " + std::get<std::string>(reply.outcome);
  return std::get<RoundModelReply>(reply.outcome).text.value_or("");
}

// The replies' keys in order, and each key's outcome.
std::vector<std::string> keys_of(const std::vector<RoundReply>& replies) {
  std::vector<std::string> keys;
  for (const auto& r : replies) keys.push_back(r.key);
  return keys;
}
std::map<std::string, std::string> outcomes_of(const std::vector<RoundReply>& replies) {
  std::map<std::string, std::string> out;
  for (const auto& r : replies) out[r.key] = outcome_text(r);
  return out;
}

class RoundRequestsTest : public ::testing::Test {
 protected:
  RoundRequestsTest() {
    settings = session::testing::loopback_config(server);
    settings.max_tier = tools::ToolTier::Extended;
    settings.api_profiles[0].context_window_tokens = 200000;
    settings.task.delegation.api_timeout_secs = 30;
    options.request.transport = session::testing::direct_transport();
    options.request.in_background_task = [] { return false; };
  }

  ScriptedHttpServer server;
  config::AiConfig settings;
  RoundRequestOptions options;
};

TEST_F(RoundRequestsTest, AnItemStoppedBeforeTheRoundAnswersAtOnceAndTheOthersAskTheModel) {
  server.push(ScriptedResponse::json(200, json_reply("端口是 8080")));
  server.push(ScriptedResponse::json(200, json_reply("端口是 8080")));
  std::vector<RoundItem> items{item("a#1"), item("b#1"), item("c#1")};
  request_stop(*items[1].control);
  const auto controls = controls_of(items);

  const auto replies = run_round_requests(std::move(items), settings, controls, TerminalWaitHost{}, options);
  EXPECT_EQ(outcomes_of(replies), (std::map<std::string, std::string>{
                                      {"a#1", "端口是 8080"}, {"b#1", "error: 委派已取消"}, {"c#1", "端口是 8080"}}));
  EXPECT_EQ(server.requests().size(), 2u);
}

// The earlier item's request waits until the round has the later one's reply: the later item's
// reply arrives first and comes first.
TEST_F(RoundRequestsTest, RepliesComeBackInTheOrderTheyArrived) {
  server.push(ScriptedResponse::json(200, json_reply("乙的回答")));
  server.push(ScriptedResponse::json(200, json_reply("甲的回答")));
  testing::hold_back_until_a_reply_is_in(options, "first#1-agent");
  std::vector<RoundItem> items{item("first#1"), item("second#1")};
  const auto controls = controls_of(items);

  const auto replies = run_round_requests(std::move(items), settings, controls, TerminalWaitHost{}, options);
  EXPECT_EQ(keys_of(replies), (std::vector<std::string>{"second#1", "first#1"}));
  EXPECT_EQ(outcomes_of(replies),
            (std::map<std::string, std::string>{{"first#1", "甲的回答"}, {"second#1", "乙的回答"}}));
}

struct DriverFixture {
  std::shared_ptr<session::CommandChannel> channel = std::make_shared<session::CommandChannel>();
  session::TurnHandles handles{std::make_shared<session::CommandReceiver>(),
                               std::make_shared<session::DriverCommandSender>(channel),
                               session::make_flag(),
                               session::make_flag(),
                               std::make_shared<session::DeferredQueue>(),
                               std::make_shared<session::PendingConfirmSlot>(),
                               std::make_shared<session::DelegationControlQueue>(),
                               std::make_shared<session::LiveStateCell>(),
                               nullptr,
                               nullptr};
  DriverFixture() { handles.receiver->channel = channel; }
};

TEST(RoundWaitHosts, EachHostDoesItsOwnThingBetweenWaits) {
  const auto stopped = [](const std::vector<SharedControlBlock>& controls) {
    std::vector<bool> out;
    for (const auto& c : controls) out.push_back(stop_requested(*c));
    return out;
  };
  const std::vector<bool> none{false, false}, both{true, true};

  SCOPED_TRACE("the turn host calls the thread's round hook, and without one nothing");
  {
    const std::vector<SharedControlBlock> controls{new_control_block(), new_control_block()};
    std::size_t seen = 0;
    {
      RoundCommandHook hook([&](std::span<const SharedControlBlock> waiting) { seen = waiting.size(); });
      on_round_wait(TurnWaitHost{}, controls);
    }
    EXPECT_EQ(seen, 2u);
    seen = 0;
    on_round_wait(TurnWaitHost{}, controls);
    EXPECT_EQ(seen, 0u);
    EXPECT_EQ(stopped(controls), none);
  }

  const struct {
    const char* name;
    bool flag;
    std::vector<bool> after;
  } pool_cases[] = {{"the pool host with its stop flag clear", false, none},
                    {"the pool host with its stop flag set", true, both}};
  for (const auto& c : pool_cases) {
    SCOPED_TRACE(c.name);
    const std::vector<SharedControlBlock> controls{new_control_block(), new_control_block()};
    auto flag = std::make_shared<std::atomic<bool>>(c.flag);
    on_round_wait(PoolWaitHost{flag}, controls);
    EXPECT_EQ(stopped(controls), c.after);
  }

  {
    SCOPED_TRACE("the terminal host does nothing");
    const std::vector<SharedControlBlock> controls{new_control_block(), new_control_block()};
    on_round_wait(TerminalWaitHost{}, controls);
    EXPECT_EQ(stopped(controls), none);
  }

  enum class Sent { Nothing, StartTurn, Cancel };
  const struct {
    const char* name;
    Sent sent;
    std::vector<bool> after;
    std::size_t deferred;
  } driver_cases[] = {
      {"the driver host with nothing sent", Sent::Nothing, none, 0},
      {"the driver host with a command it sets aside", Sent::StartTurn, none, 1},
      {"the driver host with a cancel sent", Sent::Cancel, both, 0},
  };
  for (const auto& c : driver_cases) {
    SCOPED_TRACE(c.name);
    DriverFixture driver;
    if (c.sent == Sent::StartTurn) {
      ASSERT_TRUE(driver.channel->send(session::StartTurn{}));
    } else if (c.sent == Sent::Cancel) {
      ASSERT_TRUE(driver.channel->send(session::Cancel{}));
    }
    const std::vector<SharedControlBlock> controls{new_control_block(), new_control_block()};
    on_round_wait(DriverWaitHost{session::TurnCommandPoller(driver.handles)}, controls);
    EXPECT_EQ(stopped(controls), c.after);
    EXPECT_EQ(driver.handles.deferred_queue->commands.size(), c.deferred);
    EXPECT_TRUE(driver.channel->try_receive().error() == base::ReceiveError::Empty);
  }
}

// Two sub-agents wait for their models; the user's Cancel reaches the driver while the round
// waits. The waits are counted, not slept: the round's 100 ms steps and the requests' 5 s steps.
TEST_F(RoundRequestsTest, ACancelThroughTheDriverHostStopsEveryRequestWithinOneWait) {
  DriverFixture driver;
  std::vector<RoundItem> items{item("a#1"), item("b#1")};
  const auto controls = controls_of(items);

  std::mutex mu;
  std::vector<std::chrono::milliseconds> round_waits, request_waits;
  std::optional<std::size_t> stopped_after;  // round waits when both flags were first seen set
  // One message per request once it waits for its worker: the cancel goes in only when both
  // requests are under way (a request started after the flags went up would not even begin).
  auto waiting = std::make_shared<base::Channel<int>>();
  std::atomic<bool> first_wait{true};
  options.wait = 100ms;
  options.receive = [&](RoundReplyChannel& channel, std::chrono::milliseconds wait)
      -> std::expected<RoundReply, base::ReceiveError> {
    if (first_wait.exchange(false)) {
      (void)waiting->receive();
      (void)waiting->receive();
    }
    std::lock_guard lock(mu);
    if (!stopped_after && std::ranges::all_of(controls, [](auto& c) { return stop_requested(*c); }))
      stopped_after = round_waits.size();
    round_waits.push_back(wait);
    if (round_waits.size() == 1) (void)driver.channel->send(session::Cancel{});
    auto got = channel.receive_for(1ms);
    if (!got && got.error() == base::ReceiveError::Timeout) return std::unexpected(base::ReceiveError::Timeout);
    return got;
  };
  // The requests' models never answer by themselves.
  auto release = std::make_shared<base::Channel<int>>();
  options.request.complete = [release](const config::AiConfig&, std::string_view, std::string_view,
                                       std::span<const chat::ChatMessage>, const nlohmann::json&,
                                       std::optional<std::string_view>) -> provider::FailoverResult {
    (void)release->receive();
    return std::unexpected(provider::ApiError::network("late"));
  };
  std::atomic<std::uint64_t> fake_ms{0};
  options.request.now = [&] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(fake_ms.load())); };
  options.request.receive = [&](SubagentWorkerChannel& channel, std::chrono::milliseconds poll)
      -> std::expected<SubagentRequestResult, base::ReceiveError> {
    {
      std::lock_guard lock(mu);
      request_waits.push_back(poll);
    }
    (void)waiting->send(1);
    // This wait lasts until the flags go up (on the fake clock: one whole wait).
    while (!std::ranges::all_of(controls, [](auto& c) { return stop_requested(*c); }))
      if (auto got = channel.receive_for(1ms); got || got.error() == base::ReceiveError::Closed) return got;
    fake_ms += static_cast<std::uint64_t>(poll.count());
    return std::unexpected(base::ReceiveError::Timeout);
  };

  const auto replies = run_round_requests(std::move(items), settings, controls,
                                          DriverWaitHost{session::TurnCommandPoller(driver.handles)}, options);
  release->close();

  EXPECT_TRUE(driver.handles.cancel->load());
  // The cancel went in before the first wait ended; the host's action after that one wait of
  // 100 ms raised both flags.
  ASSERT_TRUE(stopped_after.has_value());
  EXPECT_EQ(*stopped_after, 1u);
  EXPECT_TRUE(std::ranges::all_of(round_waits, [](auto w) { return w == 100ms; }));
  EXPECT_EQ(outcomes_of(replies), (std::map<std::string, std::string>{{"a#1", "error: 委派已取消"},
                                                                      {"b#1", "error: 委派已取消"}}));
  // Each request saw the flag at the end of the one 5 s wait it was in.
  EXPECT_EQ(request_waits, (std::vector<std::chrono::milliseconds>{5000ms, 5000ms}));
}

}  // namespace
}  // namespace zelt::delegation
