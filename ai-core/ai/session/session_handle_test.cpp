#include "ai/session/session_handle.hpp"

#include <future>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ai/session/session_testing.hpp"
#include "ai/shell/background_shell.hpp"

namespace zelt::session {
namespace {

using testing::commands_of;
using testing::RecordingServices;
using testing::run_driver;
using testing::session_with;
using ::testing::ElementsAre;

TEST(SessionHandle, ReceivingReportsEmptyThenEventsInOrderThenDisconnected) {
  auto handle = spawn_session_driver(session_with(std::make_shared<RecordingServices>()), false);
  ASSERT_TRUE(handle);
  EXPECT_TRUE(std::holds_alternative<RecvEmpty>(recv_session_event(*handle)));
  EXPECT_FALSE(driver_exited(*handle));

  ASSERT_TRUE(send_session_command(*handle, Cancel{}));
  ASSERT_TRUE(send_session_command(*handle, PlanAction{true}));
  ASSERT_TRUE(send_session_command(*handle, Shutdown{}));
  SessionHandle reader;
  reader.event_receiver = handle->event_receiver;
  auto exited = handle->driver_exited;
  ASSERT_TRUE(take_session_back(std::move(*handle)));
  EXPECT_TRUE(exited->load());

  auto first = recv_session_event(reader);
  ASSERT_TRUE(std::holds_alternative<SessionEvent>(first));
  EXPECT_TRUE(std::holds_alternative<Status>(std::get<SessionEvent>(first)));
  auto second = recv_session_event(reader);
  ASSERT_TRUE(std::holds_alternative<SessionEvent>(second));
  EXPECT_TRUE(std::holds_alternative<Reply>(std::get<SessionEvent>(second)));
  EXPECT_TRUE(std::holds_alternative<RecvDisconnected>(recv_session_event(reader)));
  EXPECT_TRUE(std::holds_alternative<RecvDisconnected>(recv_session_event(reader)));
}

TEST(SessionHandle, ASinkKeptPastTheDriversEndSendsNothingMore) {
  auto services = std::make_shared<RecordingServices>();
  std::shared_ptr<EventSink> kept;
  services->turn = [&](Session&, StartTurn&, TurnHandles& handles) -> Result<std::string> {
    kept = handles.sink;
    return std::string("done");
  };
  auto handle = spawn_session_driver(session_with(services), false);
  ASSERT_TRUE(handle);
  ASSERT_TRUE(send_session_command(*handle, StartTurn{}));
  ASSERT_TRUE(send_session_command(*handle, Shutdown{}));
  SessionHandle reader;
  reader.event_receiver = handle->event_receiver;
  ASSERT_TRUE(take_session_back(std::move(*handle)));
  ASSERT_TRUE(kept);
  kept->emit(Status{"late"});
  auto events = testing::drain_events(reader);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<TurnDone>(events[0]));
}

TEST(SessionHandle, AHandleWithoutEventReceiverSaysSo) {
  auto events = std::make_shared<EventChannel>();
  auto handle = start_driver_thread(session_with(std::make_shared<RecordingServices>()), false, nullptr,
                                    [events](std::shared_ptr<LiveStateCell> live) {
                                      return std::make_shared<EventSink>(events, std::move(live));
                                    });
  ASSERT_TRUE(handle);
  EXPECT_TRUE(std::holds_alternative<RecvNoReceiver>(recv_session_event(*handle)));
  // The host that consumes the events itself gets them.
  ASSERT_TRUE(send_session_command(*handle, Cancel{}));
  auto event = events->receive_for(std::chrono::seconds(10));
  ASSERT_TRUE(event);
  EXPECT_TRUE(std::holds_alternative<Status>(*event));
  ASSERT_TRUE(send_session_command(*handle, Shutdown{}));
  EXPECT_TRUE(take_session_back(std::move(*handle)));
}

TEST(SessionHandle, TheExitWaitsForADriverStillAtWork) {
  auto services = std::make_shared<RecordingServices>();
  std::promise<void> entered, release;
  auto released = release.get_future().share();
  services->turn = [&, released](Session&, StartTurn&, TurnHandles&) -> Result<std::string> {
    entered.set_value();
    released.wait();
    return std::string("done");
  };
  auto handle = spawn_session_driver(session_with(services), false);
  ASSERT_TRUE(handle);
  ASSERT_TRUE(send_session_command(*handle, StartTurn{}));
  ASSERT_TRUE(send_session_command(*handle, Shutdown{}));
  entered.get_future().wait();
  // Told to shut down, but still in its turn: the driver counts as alive.
  EXPECT_FALSE(wait_for_session_drivers(std::chrono::milliseconds(0)));
  release.set_value();
  EXPECT_TRUE(wait_for_session_drivers(std::chrono::seconds(20)));
  EXPECT_TRUE(driver_exited(*handle));
}

// An exit stops every driver as it is: a turn in progress (here one that runs until it is
// cancelled, as a tool does) is cancelled, and an idle driver ends too; each saves its
// conversation before it counts as ended.
TEST(SessionHandle, StoppingTheDriversCancelsTheirTurnsAndTheySaveBeforeTheyEnd) {
  auto busy = std::make_shared<RecordingServices>();
  std::promise<void> entered;
  busy->turn = [&](Session&, StartTurn&, TurnHandles& handles) -> Result<std::string> {
    entered.set_value();
    while (!handles.cancel->load()) std::this_thread::yield();
    return std::string("cancelled");
  };
  auto idle = std::make_shared<RecordingServices>();
  auto working = spawn_session_driver(session_with(busy), false);
  auto waiting = spawn_session_driver(session_with(idle), false);
  ASSERT_TRUE(working && waiting);
  ASSERT_TRUE(send_session_command(*working, StartTurn{}));
  entered.get_future().wait();
  EXPECT_GE(stop_session_drivers(), 2u);  // and any an earlier test left
  wait_for_session_drivers();
  EXPECT_TRUE(driver_exited(*working));
  EXPECT_TRUE(driver_exited(*waiting));
  EXPECT_THAT(busy->calls, ::testing::Contains("persist"));
  EXPECT_THAT(idle->calls, ::testing::Contains("persist"));
  EXPECT_EQ(stop_session_drivers(), 0u);
  EXPECT_TRUE(take_session_back(std::move(*working)));
  EXPECT_TRUE(take_session_back(std::move(*waiting)));
}

TEST(SessionHandle, SendingToAStoppedDriverFails) {
  auto handle = spawn_session_driver(session_with(std::make_shared<RecordingServices>()), false);
  ASSERT_TRUE(handle);
  CommandSender kept = handle->command_sender;
  ASSERT_TRUE(send_session_command(*handle, Shutdown{}));
  ASSERT_TRUE(take_session_back(std::move(*handle)));
  auto sent = kept.send(Cancel{});
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().message, "driver 线程已退出");
}

// The driver's end is the session's end: a background shell its calls started is stopped by the
// time the driver has gone, and another session's shell keeps running.
TEST(SessionHandle, TheDriversEndStopsTheSessionsBackgroundShells) {
  auto session = session_with(std::make_shared<RecordingServices>());
  session.session_id = "driver-session";
  const std::string mine = testing::start_sleeping_shell(session.session_id);
  const std::string theirs = testing::start_sleeping_shell("another-session");
  auto handle = spawn_session_driver(std::move(session), false);
  ASSERT_TRUE(handle);
  ASSERT_TRUE(send_session_command(*handle, Shutdown{}));
  ASSERT_TRUE(take_session_back(std::move(*handle)));
  EXPECT_EQ(shell::get_background_shell(mine)->status, shell::BackgroundShellStatus(shell::BackgroundShellFailed{"已取消"}));
  EXPECT_TRUE(shell::get_background_shell(theirs)->running());
  EXPECT_TRUE(shell::cancel_background_shell(theirs));
}

TEST(SessionHandle, TakingTheSessionBackReturnsItWithTheDriversChanges) {
  auto services = std::make_shared<RecordingServices>();
  services->switch_result = {};
  auto session = session_with(services);
  session.conversation_id = "before";
  session.config.model = "kept-model";
  auto run = run_driver(std::move(session), commands_of(TrustTool{"git"}, SwitchConversation{"after", {}}));
  ASSERT_TRUE(run.session);
  EXPECT_EQ(run.session->config.model, "kept-model");
  EXPECT_EQ(run.session->conversation_id, "after");
  EXPECT_THAT(run.session->trusted_tools, ElementsAre("git"));
  EXPECT_EQ(run.session->services, services);
}

TEST(SessionHandle, StoppingPathsPersistAsTheyShould) {
  const struct {
    const char* name;
    bool open_step;
    bool no_persist;
    enum { ShutdownCommand, ShutdownFlag, OwnersGone } how;
    std::vector<std::string> calls;
  } cases[] = {
      {"shutdown command", false, false, decltype(cases[0].how)::ShutdownCommand, {"write_turn_tail", "persist"}},
      {"shutdown with an open step", true, false, decltype(cases[0].how)::ShutdownCommand,
       {"clear_open_step", "write_turn_tail", "persist"}},
      {"shutdown, no persistence", false, true, decltype(cases[0].how)::ShutdownCommand, {"write_turn_tail"}},
      {"shutdown flag while idle", false, false, decltype(cases[0].how)::ShutdownFlag, {"write_turn_tail", "persist"}},
      {"every owner gone", true, false, decltype(cases[0].how)::OwnersGone, {"persist"}},
      {"every owner gone, no persistence", false, true, decltype(cases[0].how)::OwnersGone, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto services = std::make_shared<RecordingServices>();
    auto session = session_with(services);
    if (c.open_step) session.open_step = OpenStep{"s1", "step", "assistant", "running"};
    auto handle = spawn_session_driver(std::move(session), false);
    ASSERT_TRUE(handle);
    handle->no_persist->store(c.no_persist);
    auto returns = handle->return_receiver;
    switch (c.how) {
      case decltype(c.how)::ShutdownCommand: ASSERT_TRUE(send_session_command(*handle, Shutdown{})); break;
      case decltype(c.how)::ShutdownFlag: handle->shutdown->store(true); break;
      case decltype(c.how)::OwnersGone: break;
    }
    std::optional<Session> back;
    if (c.how == decltype(c.how)::OwnersGone) {
      { SessionHandle gone = std::move(*handle); }  // the last owner-side sender goes with the handle
      auto received = returns->channel->receive();
      ASSERT_TRUE(received);
      back = std::move(*received);
    } else {
      back = take_session_back(std::move(*handle));
    }
    ASSERT_TRUE(back);
    EXPECT_EQ(services->calls, c.calls);
  }
}

TEST(SessionHandle, AFailureInsideTheLoopIsCaughtAndTheSessionStillComesBack) {
  for (bool no_persist : {false, true}) {
    SCOPED_TRACE(no_persist);
    auto services = std::make_shared<RecordingServices>();
    services->throw_on_trust = true;
    auto handle = spawn_session_driver(session_with(services), false);
    ASSERT_TRUE(handle);
    handle->no_persist->store(no_persist);
    auto exited = handle->driver_exited;
    CommandSender kept = handle->command_sender;
    ASSERT_TRUE(send_session_command(*handle, TrustTool{"git"}));
    auto back = take_session_back(std::move(*handle));
    ASSERT_TRUE(back);
    EXPECT_TRUE(exited->load());
    EXPECT_EQ(services->calls, no_persist ? std::vector<std::string>{} : std::vector<std::string>{"persist"});
    EXPECT_FALSE(kept.send(Cancel{}));
  }
}

}  // namespace
}  // namespace zelt::session
