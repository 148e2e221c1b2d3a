// The session loop while a turn runs: the frame of a turn (its errors, TurnDone, the trace, the
// stashed batch) and the commands that arrive during it.
#include "ai/session/session_loop.hpp"

#include <pthread.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ai/session/delegation/paused_scenes_testing.hpp"
#include "ai/session/session_loop_testing.hpp"
#include "ai/session/session_notices.hpp"
#include "ai/session/session_testing.hpp"
#include "ai/session/session_trace.hpp"

namespace zelt::session {
namespace {

using testing::commands_of;
using testing::RecordingServices;
using testing::run_driver;
using testing::session_with;
using testing::zh;
using ::testing::ElementsAre;

TEST(TurnFrame, WithoutAUsableApiATurnEndsWithTheProviderErrorAndTurnDone) {
  const struct {
    config::PromptLanguage language;
    const char* message;
  } cases[] = {{config::PromptLanguage::Zh, "配置错误: 无可用 API"}, {config::PromptLanguage::En, "配置错误: 无可用 API"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.language));
    Session session;  // the built-in services
    session.config.prompt_language = c.language;
    session.conversation_id = "c1";
    session.app_actions = {AppAction{chat::app_action::NewTab{}}};
    int started = 0, finished = 0;
    StartTurn turn;
    turn.text = "hello";
    turn.agent_id = "";
    turn.on_turn_started = std::make_shared<std::function<void()>>([&] { ++started; });
    turn.on_turn_finished = std::make_shared<std::function<void()>>([&] { ++finished; });
    auto run = run_driver(std::move(session), commands_of(std::move(turn)));
    ASSERT_EQ(run.events.size(), 2u);
    const auto& error = std::get<ErrorEvent>(run.events[0]);
    EXPECT_EQ(error.code, "turn");
    EXPECT_EQ(error.message, c.message);
    const auto& done = std::get<TurnDone>(run.events[1]);
    EXPECT_EQ(done.conversation_id, "c1");
    EXPECT_THAT(done.app_actions, ElementsAre(AppAction{chat::app_action::NewTab{}}));
    EXPECT_TRUE(run.session->app_actions.empty());
    EXPECT_EQ(run.session->agent_id, "assistant") << "an empty agent id leaves the agent";
    EXPECT_EQ(started, 1);
    EXPECT_EQ(finished, 1);
  }
}

TEST(TurnFrame, TurnDoneCarriesTheMessagesOnlyWhenAsked) {
  for (bool include : {false, true}) {
    SCOPED_TRACE(include);
    auto services = std::make_shared<RecordingServices>();
    services->turn = [](Session& session, StartTurn& turn, TurnHandles&) -> Result<std::string> {
      char name[16] = {};
      pthread_getname_np(pthread_self(), name, sizeof name);
      EXPECT_STREQ(name, "orch-driver");
      session.mutable_history().push_back(chat::text_message("user", turn.text));
      session.mutable_ui_messages().push_back(chat::ui_text_message(chat::UiRole::User, turn.text));
      return std::string("done");
    };
    StartTurn turn;
    turn.text = "hi";
    turn.agent_id = "developer";
    auto run = run_driver(session_with(services), commands_of(std::move(turn)), include);
    ASSERT_EQ(run.events.size(), 1u);
    const auto& done = std::get<TurnDone>(run.events[0]);
    EXPECT_EQ(done.api_messages.size(), include ? 1u : 0u);
    EXPECT_EQ(done.ui_messages.size(), include ? 1u : 0u);
    EXPECT_EQ(run.session->agent_id, "developer");
  }
}

TEST(TurnFrame, EachRepliedTurnIsTracedUnlessTheReplyIsBlank) {
  std::filesystem::remove(session_trace_path());
  auto services = std::make_shared<RecordingServices>();
  services->turn = [](Session& session, StartTurn& turn, TurnHandles&) -> Result<std::string> {
    ++session.conversation.turn_count;
    if (turn.text == "fail") return std::unexpected(Error("broken"));
    return turn.text == "blank" ? std::string(" \n ") : "reply to " + turn.text;
  };
  auto session = session_with(services);
  session.config.task.session_trace = true;
  session.conversation_id = "t1";
  StartTurn first, blank, failed;
  first.text = "hi";
  blank.text = "blank";
  failed.text = "fail";
  run_driver(std::move(session), commands_of(std::move(first), std::move(blank), std::move(failed)));
  std::ifstream in(session_trace_path());
  std::vector<nlohmann::json> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
  std::filesystem::remove(session_trace_path());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].at("event"), "assistant");
  EXPECT_EQ(lines[0].at("detail").dump(),
            R"({"agent_id":"assistant","conversation_id":"t1","text":"reply to hi","turn":1})");
}

TEST(TurnFrame, AStashedBatchIsDroppedWhenTheActorStopsAfterATurn) {
  for (bool with_turn : {false, true}) {
    SCOPED_TRACE(with_turn);
    auto services = std::make_shared<RecordingServices>();
    services->turn = [](Session&, StartTurn&, TurnHandles&) -> Result<std::string> { return std::string("ok"); };
    auto session = session_with(services);
    session.stashed_batch.text = "set aside";
    session.stashed_batch.pending.push_back({"c1", "Write", "s"});
    std::vector<SessionCommand> commands;
    if (with_turn) commands.push_back(StartTurn{});
    auto run = run_driver(std::move(session), std::move(commands));
    ASSERT_TRUE(run.session);
    EXPECT_EQ(run.session->stashed_batch.text.empty(), with_turn);
    EXPECT_EQ(run.session->stashed_batch.pending.empty(), with_turn);
  }
}

TEST(TurnFrame, CommandsDuringATurnAreDeferredInOrderAndHandledAfterIt) {
  // The first turn waits until the test has queued more commands, then drains them the way a model
  // step does; the actor meets the deferred ones again once the turn is over.
  auto services = std::make_shared<RecordingServices>();
  base::Channel<int> go;
  base::Channel<int> turn_running;
  std::vector<std::string> deferred_seen;
  std::vector<bool> cancel_at_start;
  services->turn = [&](Session&, StartTurn& turn, TurnHandles& handles) -> Result<std::string> {
    cancel_at_start.push_back(handles.cancel->load());
    if (turn.text != "first") return std::string("reply " + turn.text);
    turn_running.send(1);
    (void)go.receive();
    TurnCommandPoller poller(handles);
    EXPECT_TRUE(poller());
    std::lock_guard lock(handles.deferred_queue->mu);
    for (const auto& command : handles.deferred_queue->commands)
      deferred_seen.emplace_back(session_command_name(command));
    return std::string("reply first");
  };
  auto handle = spawn_session_driver(session_with(services), false);
  ASSERT_TRUE(handle);
  auto start = [](const char* text) {
    StartTurn turn;
    turn.text = text;
    return SessionCommand(std::move(turn));
  };
  ASSERT_TRUE(send_session_command(*handle, start("first")));
  ASSERT_TRUE(turn_running.receive_for(std::chrono::seconds(10)));
  EXPECT_FALSE(turn_finished(*handle));
  ASSERT_TRUE(send_session_command(*handle, start("second")));
  ASSERT_TRUE(send_session_command(*handle, ToolConfirm{"call-1", 1, true}));
  ASSERT_TRUE(send_session_command(*handle, start("third")));
  ASSERT_TRUE(send_session_command(*handle, Cancel{}));
  go.send(1);
  ASSERT_TRUE(send_session_command(*handle, Shutdown{}));
  SessionHandle reader;
  reader.event_receiver = handle->event_receiver;
  auto turn_flag = handle->turn_finished;
  auto back = take_session_back(std::move(*handle));
  ASSERT_TRUE(back);
  EXPECT_TRUE(turn_flag->load());

  EXPECT_THAT(deferred_seen, ElementsAre("StartTurn", "ToolConfirm", "StartTurn"));
  EXPECT_THAT(cancel_at_start, ElementsAre(false, false, false)) << "cancel is cleared after each turn";
  std::vector<std::string> calls;
  for (const auto& call : services->calls)
    if (call.starts_with("run_turn")) calls.push_back(call);
  EXPECT_THAT(calls, ElementsAre("run_turn first", "run_turn second", "run_turn third"));
  auto events = testing::drain_events(reader);
  ASSERT_EQ(events.size(), 4u);
  EXPECT_TRUE(std::holds_alternative<TurnDone>(events[0]));
  EXPECT_TRUE(std::holds_alternative<TurnDone>(events[1]));
  EXPECT_EQ(std::get<Status>(events[2]).text, zh(kNoticeNoPendingApprove));
  EXPECT_TRUE(std::holds_alternative<TurnDone>(events[3]));
}

TEST(TurnFrame, DelegationControlsDuringATurnRunAfterItWithTheirReceipts) {
  // The turn takes the queued control commands off the command channel the way a model step does;
  // the driver runs them once the turn is over, before the turn's end goes out.
  auto services = std::make_shared<testing::PauseServices>();
  services->control_receipt = [](Session&, const testing::PauseServices::Control& control) {
    return control.action == "list" ? std::string() : "已暂停 " + control.target;
  };
  base::Channel<int> go;
  base::Channel<int> turn_running;
  std::size_t controls_during_turn = 0;
  services->turn = [&](Session&, StartTurn&, TurnHandles& handles) -> Result<std::string> {
    turn_running.send(1);
    (void)go.receive();
    TurnCommandPoller poller(handles);
    (void)poller();
    controls_during_turn = services->controls.size();
    return std::string("reply");
  };
  auto handle = spawn_session_driver(session_with(services), false);
  ASSERT_TRUE(handle);
  StartTurn turn;
  turn.text = "first";
  ASSERT_TRUE(send_session_command(*handle, SessionCommand(std::move(turn))));
  ASSERT_TRUE(turn_running.receive_for(std::chrono::seconds(10)));
  ASSERT_TRUE(send_session_command(*handle, DelegationControl{"pause", "coder", ""}));
  ASSERT_TRUE(send_session_command(*handle, DelegationControl{"list", "", ""}));
  go.send(1);
  ASSERT_TRUE(send_session_command(*handle, Shutdown{}));
  SessionHandle reader;
  reader.event_receiver = handle->event_receiver;
  ASSERT_TRUE(take_session_back(std::move(*handle)));

  EXPECT_EQ(controls_during_turn, 0u) << "queued, not run, while the turn runs";
  EXPECT_EQ(services->controls, (std::vector<testing::PauseServices::Control>{{"pause", "coder", ""}, {"list", "", ""}}));
  auto events = testing::drain_events(reader);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(std::get<Status>(events[0]).text, "已暂停 coder");
  EXPECT_TRUE(std::holds_alternative<TurnDone>(events[1]));
}

}  // namespace
}  // namespace zelt::session
