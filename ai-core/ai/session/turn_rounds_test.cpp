// The rounds of a turn driven by a session's driver against a scripted model: slash answers,
// replies without calls, members kept running up to the round limit, commands during a step and
// a slow read's question through the live state.
#include "ai/session/turn_rounds.hpp"

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ai/session/provider_testing.hpp"
#include "ai/session/session_testing.hpp"
#include "ai/session/tool_call_services.hpp"
#include "ai/session/turn_loop_testing.hpp"
#include "ai/tool_catalog/execute/read_tools.hpp"
#include "ai/tool_catalog/execute/tool_body_registry.hpp"

namespace zelt::session {
namespace {

using http::testing::Gate;
using http::testing::ScriptedHttpServer;
using http::testing::ScriptedResponse;
using http::testing::WaitFor;
using testing::LoopServices;
using testing::loopback_config;
using testing::text_reply;
using testing::tool_reply;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class RoundsFixture : public ::testing::Test {
 protected:
  RoundsFixture() {
    session.config = loopback_config(server);
    session.config.prompt_language = config::PromptLanguage::Zh;
    session.services = services;
    session.conversation_id = "rounds-" + std::to_string(++counter_);
  }
  ScriptedHttpServer server;
  std::shared_ptr<LoopServices> services = std::make_shared<LoopServices>();
  Session session;
  static inline int counter_ = 0;
};

std::size_t count_done(const std::vector<SessionEvent>& events) {
  return std::count_if(events.begin(), events.end(), [](const auto& e) { return std::holds_alternative<TurnDone>(e); });
}

// The events of `handle` up to the first TurnDone, or those that came before `give_up`.
std::vector<SessionEvent> events_until_done(const SessionHandle& handle, std::chrono::steady_clock::time_point give_up) {
  std::vector<SessionEvent> events;
  while (count_done(events) == 0 && std::chrono::steady_clock::now() < give_up) {
    auto next = recv_session_event(handle);
    if (auto* e = std::get_if<SessionEvent>(&next)) events.push_back(std::move(*e));
    else std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return events;
}

TEST_F(RoundsFixture, ASlashAnswerMakesNoRequest) {
  services->slash_answer = "已切换";
  StartTurn turn;
  turn.text = "/agent coder";
  auto run = testing::run_driver(std::move(session), testing::commands_of(std::move(turn)));
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(count_done(run.events), 1u);
  ASSERT_TRUE(run.session);
  EXPECT_EQ(run.session->ui_messages().back().text, "已切换");
}

TEST_F(RoundsFixture, AReplyWithoutCallsIsOneRoundAndAppearsOnce) {
  server.push(text_reply("你好"));
  StartTurn turn;
  turn.text = "hi";
  auto run = testing::run_driver(std::move(session), testing::commands_of(std::move(turn)));
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(count_done(run.events), 1u);
  ASSERT_TRUE(run.session);
  const auto& history = run.session->history();
  EXPECT_EQ(std::count_if(history.begin(), history.end(),
                          [](const chat::ChatMessage& m) { return m.role == "assistant"; }),
            1);
  EXPECT_EQ(run.session->conversation.turn_count, 1u);
}

TEST_F(RoundsFixture, RunningMembersKeepTheRoundsGoingUntilTheLimit) {
  services->keep_members_running = true;
  for (int i = 0; i < 14; ++i) server.push(text_reply("等待成员"));
  StartTurn turn;
  turn.text = "委派";
  auto run = testing::run_driver(std::move(session), testing::commands_of(std::move(turn)));
  EXPECT_EQ(server.requests().size(), 12u);
  std::vector<std::string> errors;
  for (const auto& e : run.events)
    if (const auto* error = std::get_if<ErrorEvent>(&e)) errors.push_back(error->code + ":" + error->message);
  EXPECT_THAT(errors, ElementsAre("turn:回合轮次超限（12 轮），已停止"));
  EXPECT_EQ(count_done(run.events), 1u);
  EXPECT_TRUE(std::holds_alternative<TurnDone>(run.events.back()));
}

TEST_F(RoundsFixture, CommandsDuringAStepComeBackAndCancelEndsTheTurn) {
  auto gate = std::make_shared<Gate>();
  server.push(ScriptedResponse::event_stream({WaitFor{gate}}));
  auto handle = spawn_session_driver(std::move(session), false);
  ASSERT_TRUE(handle);
  StartTurn turn;
  turn.text = "慢慢来";
  ASSERT_TRUE(send_session_command(*handle, std::move(turn)));
  ASSERT_TRUE(server.wait_for_requests(1, std::chrono::seconds(10)));
  ASSERT_TRUE(send_session_command(*handle, TrustTool{"grep"}));
  ASSERT_TRUE(send_session_command(*handle, TrustTool{"glob"}));
  ASSERT_TRUE(send_session_command(*handle, Cancel{}));
  const auto events = events_until_done(*handle, std::chrono::steady_clock::now() + std::chrono::seconds(20));
  gate->open();
  EXPECT_EQ(count_done(events), 1u);
  ASSERT_TRUE(send_session_command(*handle, Shutdown{}));
  auto back = take_session_back(std::move(*handle));
  ASSERT_TRUE(back);
  EXPECT_THAT(back->trusted_tools, ::testing::UnorderedElementsAre("grep", "glob"));
}

// A read slower than the soft timeout asks the session's question through the live state while
// the driver waits on it; the user's answer to stop (a WatchdogChoice command) ends the wait, the
// question is taken back and the model reads that the call was stopped.
TEST_F(RoundsFixture, ASlowReadAsksThroughTheLiveStateAndTheAnswerStopsIt) {
  auto gate = std::make_shared<std::promise<void>>();
  auto opened = gate->get_future().share();
  tools::register_tool_body("read_file", tools::ToolRoad::Both, [opened](const tools::ToolBodyCall&) {
    opened.wait_for(std::chrono::seconds(20));
    return tools::ToolBodyOutcome::output("late");
  });
  const auto previous = tool_call_services();
  install_round_tool_batch();
  session.config.task.tool_soft_timeout_secs = 1;
  session.config.task.tool_hard_timeout_secs = 60;
  server.push(tool_reply("c1", "read_file", R"({"path":"slow.txt"})"));
  server.push(text_reply("好"));

  auto handle = spawn_session_driver(std::move(session), false);
  ASSERT_TRUE(handle);
  StartTurn turn;
  turn.text = "读 slow.txt";
  ASSERT_TRUE(send_session_command(*handle, std::move(turn)));
  // The question as the live state shows it, once the soft timeout has passed.
  std::optional<PendingConfirm> asked;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!asked && std::chrono::steady_clock::now() < give_up) {
    asked = handle->live_state->snapshot().pending_confirm;
    if (!asked) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(asked);
  EXPECT_FALSE(asked->prompt.empty());
  EXPECT_EQ(asked->kind, WatchdogKind::Read);
  ASSERT_TRUE(send_session_command(*handle, WatchdogChoice{asked->request_id, 1}));
  const auto events = events_until_done(*handle, give_up);
  gate->set_value();
  EXPECT_EQ(count_done(events), 1u);
  EXPECT_FALSE(handle->live_state->snapshot().pending_confirm);
  ASSERT_TRUE(send_session_command(*handle, Shutdown{}));
  auto back = take_session_back(std::move(*handle));
  install_tool_call_services(*previous);
  tools::register_dispatcher_tool_bodies();
  ASSERT_TRUE(back);
  const auto tool_message = std::find_if(back->history().begin(), back->history().end(),
                                         [](const chat::ChatMessage& m) { return m.role == "tool"; });
  ASSERT_NE(tool_message, back->history().end());
  EXPECT_THAT(*tool_message->content_text(), HasSubstr("被**用户中止**"));
}

}  // namespace
}  // namespace zelt::session
