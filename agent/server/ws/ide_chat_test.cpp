#include "agent/server/ws/ide_chat.hpp"

#include <deque>

#include <gtest/gtest.h>

#include "i18n/localisation.hpp"

namespace zelt::server {
namespace {

using nlohmann::json;

// A connection record without a network: its outbound queue is read by the test, its runners are
// recorded instead of started.
struct Connection {
  Connection() {
    record->outbound = std::make_shared<core::IdeOutboundQueue>();
    record->pending = std::make_shared<core::IdePendingCalls>();
    record->start_runner = [this](ChatJob job, std::shared_ptr<WsSession>) { started.push_back(std::move(job)); };
  }
  std::vector<json> frames() {
    std::vector<json> out;
    while (auto next = record->outbound->try_take()) out.push_back(json::parse(core::ws_envelope_text(*next)));
    return out;
  }
  std::shared_ptr<WsSession> record = std::make_shared<WsSession>();
  std::vector<ChatJob> started;
};

core::ChatUser chat(std::string message) {
  core::ChatUser out;
  out.message = std::move(message);
  return out;
}

TEST(IdeChatQueueTest, RunsOneChatQueuesThirtyTwoAndRefusesMore) {
  Connection c;
  handle_chat_user(c.record, "first", chat("1"));
  ASSERT_EQ(c.started.size(), 1u);
  EXPECT_EQ(c.started[0].job_id, "first");
  EXPECT_TRUE(c.frames().empty()) << "a chat that starts at once gets no frame";

  handle_chat_user(c.record, std::nullopt, chat("2"));
  auto queued = c.frames();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0]["type"], "chat.queued");
  EXPECT_EQ(queued[0]["id"].get<std::string>().size(), 36u);
  EXPECT_EQ(queued[0]["payload"], (json{{"message", "Queued (1)"}, {"position", 1}}));

  for (int i = 3; i <= 33; ++i) handle_chat_user(c.record, std::to_string(i), chat(std::to_string(i)));
  auto frames = c.frames();
  ASSERT_EQ(frames.size(), 31u);
  EXPECT_EQ(frames.back()["payload"]["position"], 32);
  handle_chat_user(c.record, "34", chat("34"));
  const auto refused = c.frames();
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0]["type"], "chat.error");
  EXPECT_EQ(refused[0]["id"], "34");
  EXPECT_EQ(refused[0]["payload"],
            (json{{"code", "queue_full"}, {"message", "Queue is full; wait for the current turn to finish (32)"}}));
  EXPECT_EQ(c.record->queue.size(), 32u);

  // Each runner's end hands over to the next waiting chat, in arrival order.
  for (std::size_t i = 1; i <= 32; ++i) {
    c.record->running = false;
    chat_job_queue_start_next(c.record);
    ASSERT_EQ(c.started.size(), i + 1);
    EXPECT_EQ(c.started[i].chat.message, std::to_string(i + 1));
  }
  c.record->running = false;
  chat_job_queue_start_next(c.record);
  EXPECT_EQ(c.started.size(), 33u);
  EXPECT_FALSE(c.record->running);
}

TEST(IdeChatQueueTest, AChatThatStartedFirstSendsTheTakenJobBackToTheFront) {
  Connection c;
  handle_chat_user(c.record, "a", chat("a"));
  handle_chat_user(c.record, "b", chat("b"));
  c.record->running = true;  // a chat started directly after the runner cleared the flag
  chat_job_queue_start_next(c.record);
  EXPECT_EQ(c.started.size(), 1u);
  ASSERT_EQ(c.record->queue.size(), 1u);
  EXPECT_EQ(c.record->queue.front().job_id, "b");
}

TEST(IdeChatQueueTest, AQueuedFrameTheIdeDoesNotTakeStillLeavesTheChatQueued) {
  Connection c;
  c.record->outbound = std::make_shared<core::IdeOutboundQueue>(std::function<void()>{}, 0);
  handle_chat_user(c.record, "a", chat("a"));
  handle_chat_user(c.record, "b", chat("b"));
  EXPECT_EQ(c.record->queue.size(), 1u);
}

// A clock whose ticks are one second each and never wait; `answer_at` answers at that second.
struct FakeConfirmClock {
  ConfirmWaitClock clock() {
    return ConfirmWaitClock{
        .now = [this] { return std::chrono::steady_clock::time_point(std::chrono::seconds(elapsed)); },
        .tick =
            [this](std::future<core::ConfirmDecision>& answer) {
              ++elapsed;
              if (on_tick) on_tick(elapsed);
              return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
            }};
  }
  int elapsed = 0;
  std::function<void(int)> on_tick;
};

session::SessionHandle flags_only() {
  session::SessionHandle handle;
  handle.cancel = std::make_shared<std::atomic<bool>>(false);
  handle.shutdown = std::make_shared<std::atomic<bool>>(false);
  return handle;
}

TEST(ToolConfirmationTest, WaitsUpToTheDeadlineOnOneSecondTicks) {
  Connection c;
  const auto session = flags_only();
  FakeConfirmClock late;
  late.on_tick = [&](int second) {
    if (second == 299) c.record->pending->complete_confirm("call-1", core::ConfirmDecision{true, 2});
  };
  const ConfirmOutcome answered =
      request_tool_confirmation(session, *c.record, "call-1", "shell", "run ls", {{"cmd", "ls"}}, 2, late.clock());
  ASSERT_TRUE(answered && *answered);
  EXPECT_TRUE((*answered)->approved);
  EXPECT_EQ((*answered)->trust_uses, 2u);
  const auto frames = c.frames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0]["type"], "tool.confirm_request");
  EXPECT_EQ(frames[0]["id"], "call-1");
  EXPECT_EQ(frames[0]["payload"], (json{{"args", {{"cmd", "ls"}}}, {"name", "shell"}, {"summary", "run ls"}, {"trust_uses", 2}}));

  FakeConfirmClock silent;
  EXPECT_EQ(request_tool_confirmation(session, *c.record, "call-2", "shell", "", nullptr, 0, silent.clock()),
            ConfirmOutcome(std::unexpected("Confirmation timed out")));
  EXPECT_EQ(silent.elapsed, 300);
  EXPECT_EQ(c.record->pending->waiting_confirms(), 0u);
}

TEST(ToolConfirmationTest, EndsWithoutADecisionWhenReplacedOrStopped) {
  Connection c;
  auto session = flags_only();
  FakeConfirmClock replaced;
  replaced.on_tick = [&](int) { (void)c.record->pending->wait_confirm("same"); };
  EXPECT_EQ(request_tool_confirmation(session, *c.record, "same", "t", "", nullptr, 0, replaced.clock()),
            ConfirmOutcome(std::nullopt));
  EXPECT_EQ(replaced.elapsed, 1);

  FakeConfirmClock stopping;
  stopping.on_tick = [&](int second) {
    if (second == 5) session.cancel->store(true);
  };
  EXPECT_EQ(request_tool_confirmation(session, *c.record, "c", "t", "", nullptr, 0, stopping.clock()),
            ConfirmOutcome(std::nullopt));
  EXPECT_EQ(stopping.elapsed, 5);
  EXPECT_EQ(c.record->pending->waiting_confirms(), 1u) << "only the replacing slot of the first case is left";
}

TEST(ToolConfirmationTest, AFullOrClosedOutboundQueueFailsAtOnce) {
  Connection c;
  const auto session = flags_only();
  for (std::size_t i = 0; i < core::IdeOutboundQueue::kCapacity; ++i)
    ASSERT_TRUE(c.record->outbound->offer(core::chat_status_frame("j", "x")));
  FakeConfirmClock clock;
  EXPECT_EQ(request_tool_confirmation(session, *c.record, "c", "t", "", nullptr, 0, clock.clock()),
            ConfirmOutcome(std::unexpected("IDE outbound queue is full or disconnected: no available capacity")));
  EXPECT_EQ(clock.elapsed, 0);
  EXPECT_EQ(c.record->pending->waiting_confirms(), 0u);
  c.record->outbound->close();
  EXPECT_EQ(request_tool_confirmation(session, *c.record, "c", "t", "", nullptr, 0, clock.clock()),
            ConfirmOutcome(std::unexpected("IDE outbound queue is full or disconnected: channel closed")));
}

// A session handle whose driver is the test: commands are read from the command channel, events
// pushed into the event channel, the live text set between the relay's cycles.
struct ScriptedSession {
  ScriptedSession() {
    handle.command_sender = session::CommandSender(commands);
    handle.live_state = std::make_shared<session::LiveStateCell>();
    handle.cancel = std::make_shared<std::atomic<bool>>(false);
    handle.shutdown = std::make_shared<std::atomic<bool>>(false);
    handle.event_receiver = std::make_shared<session::EventReceiver>();
    handle.event_receiver->channel = events;
  }
  void live(std::string text, std::string reasoning, std::string status) {
    std::lock_guard lock(handle.live_state->mu);
    handle.live_state->state.streamed_text = std::move(text);
    handle.live_state->state.streamed_reasoning = std::move(reasoning);
    handle.live_state->state.status = std::move(status);
  }
  // The relay's pause runs the next step of the script.
  RelayClock clock() {
    RelayClock out;
    out.pause = [this] {
      ASSERT_FALSE(steps.empty()) << "the relay kept polling past the script";
      auto step = std::move(steps.front());
      steps.pop_front();
      step();
    };
    return out;
  }
  std::vector<session::SessionCommand> sent() {
    std::vector<session::SessionCommand> out;
    while (auto next = commands->try_receive()) out.push_back(std::move(*next));
    return out;
  }
  std::shared_ptr<session::CommandChannel> commands = std::make_shared<session::CommandChannel>();
  std::shared_ptr<session::EventChannel> events = std::make_shared<session::EventChannel>();
  session::SessionHandle handle;
  std::deque<std::function<void()>> steps;
};

RelayJob relay_job(Connection& c, ScriptedSession& s, std::string requested = "") {
  RelayJob job;
  job.config = std::make_unique<config::AiConfig>();
  job.session = s.handle;
  job.message = "hello";
  job.agent_id = "assistant";
  job.job_id = "job-1";
  job.requested_conversation = std::move(requested);
  job.doc_content = "doc text";
  job.doc_path = "/p/a.md";
  job.connection = c.record;
  return job;
}

std::vector<std::string> types(const std::vector<json>& frames) {
  std::vector<std::string> out;
  for (const json& f : frames) out.push_back(f["type"]);
  return out;
}

TEST(RelayTest, StreamsTailsStatusChangesActionsThenOneDone) {
  Connection c;
  ScriptedSession s;
  s.steps = {
      [&] { s.live("hel", "", "thinking"); },
      [&] { s.live("hello", "why", "thinking"); },
      [&] {
        s.live("hello", "why", "");
        s.events->send(session::AppActions{{chat::app_action::OpenFile{"/p/a.md"}}});
      },
      [&] { s.live("hello", "why", "thinking"); },
      [&] {
        session::TurnDone done;
        done.conversation_id = "conv-9";
        done.usage = {.prompt_tokens = 11, .completion_tokens = 4, .estimated_cost_usd = 0.5};
        done.api_messages.push_back(chat::ChatMessage{});
        s.events->send(std::move(done));
      },
  };
  EXPECT_FALSE(relay_chat_frames(relay_job(c, s), s.clock()).has_value());
  const auto frames = c.frames();
  EXPECT_EQ(types(frames), (std::vector<std::string>{"chat.delta", "chat.status", "chat.delta", "chat.delta",
                                                      "app.action", "chat.done"}));
  EXPECT_EQ(frames[0]["payload"], (json{{"reasoning", false}, {"stream", true}, {"text", "hel"}}));
  EXPECT_EQ(frames[1]["payload"]["message"], "thinking");
  EXPECT_EQ(frames[2]["payload"]["text"], "lo");
  EXPECT_EQ(frames[3]["payload"], (json{{"reasoning", true}, {"stream", true}, {"text", "why"}}));
  EXPECT_FALSE(frames[4].contains("id"));
  EXPECT_EQ(frames[4]["payload"], (json{{"action", "open_file"}, {"path", "/p/a.md"}}));
  for (const json& f : frames) {
    if (f["type"] != "app.action") {
      EXPECT_EQ(f["id"], "job-1");
    }
  }
  // Without "done.payload.v1": the requested conversation (none), no lists.
  EXPECT_EQ(frames[5]["payload"],
            (json{{"conversation_id", ""}, {"conversation_switched", false}, {"cost_usd", 0.5},
                  {"usage", {{"completion_tokens", 4}, {"prompt_tokens", 11}}}}));
  EXPECT_EQ(c.record->conversation_id, "conv-9");

  const auto commands = s.sent();
  ASSERT_EQ(commands.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<session::SyncIdeState>(commands[0]));
  const auto& start = std::get<session::StartTurn>(commands[2]);
  EXPECT_EQ(start.confirm_timeout_secs, 300u);
  EXPECT_EQ(start.text, "hello");
  EXPECT_EQ(start.pass_through_first, "doc text");
  EXPECT_EQ(start.pass_through_second, "/p/a.md");
  EXPECT_EQ(start.agent_id, "assistant");
  EXPECT_EQ(std::get<session::SwitchConversation>(commands[1]).first_message, "hello");
}

TEST(RelayTest, ListsComeOnlyToAnIdeThatAskedAndASwitchIsReported) {
  Connection c;
  c.record->capabilities = {"done.payload.v1"};
  ScriptedSession s;
  s.steps = {[&] {
    session::TurnDone done;
    done.conversation_id = "other";
    done.ui_messages.push_back(chat::UiMessage{});
    s.events->send(std::move(done));
  }};
  EXPECT_FALSE(relay_chat_frames(relay_job(c, s, "asked"), s.clock()).has_value());
  const auto frames = c.frames();
  ASSERT_EQ(types(frames), std::vector<std::string>{"chat.done"});
  EXPECT_EQ(frames[0]["payload"]["conversation_id"], "other");
  EXPECT_EQ(frames[0]["payload"]["conversation_switched"], true);
  EXPECT_EQ(frames[0]["payload"]["ui_messages"].size(), 1u);
  EXPECT_FALSE(frames[0]["payload"].contains("api_messages"));
  EXPECT_FALSE(frames[0]["payload"].contains("app_actions"));
}

TEST(RelayTest, TheLastTurnErrorReplacesTheDoneAndAGoneDriverEndsTheRelay) {
  Connection c;
  ScriptedSession s;
  s.steps = {[&] {
    s.events->send(session::ErrorEvent{"turn", "first"});
    s.events->send(session::ErrorEvent{"agent", "second"});
    s.events->send(session::TurnDone{});
  }, [] {}, [] {}};
  EXPECT_FALSE(relay_chat_frames(relay_job(c, s), s.clock()).has_value());
  const auto frames = c.frames();
  ASSERT_EQ(types(frames), std::vector<std::string>{"chat.error"});
  EXPECT_EQ(frames[0]["payload"], (json{{"code", "agent"}, {"message", "second"}}));

  ScriptedSession gone;
  gone.events->close();
  const auto exited = relay_chat_frames(relay_job(c, gone), gone.clock());
  ASSERT_TRUE(exited.has_value());
  EXPECT_EQ(exited->code, "driver_exited");
  EXPECT_EQ(exited->message, "AI driver thread exited; reconnect the session");

  ScriptedSession hosted;
  hosted.handle.event_receiver.reset();
  EXPECT_EQ(relay_chat_frames(relay_job(c, hosted), hosted.clock())->code, "host_injected");
  EXPECT_TRUE(c.frames().empty());
}

TEST(RelayTest, TailsAreWholeCharactersAndTheLastOneComesBeforeTheDone) {
  Connection c;
  ScriptedSession s;
  const std::string wide = "\xE4\xB8\xAD";  // one character, three bytes
  s.steps = {
      [&] { s.live("a" + wide.substr(0, 2), "", ""); },
      [&] { s.live("a" + wide, "", ""); },
      [&] {
        s.live("a" + wide + "!", "", "");
        s.events->send(session::TurnDone{});
      },
  };
  EXPECT_FALSE(relay_chat_frames(relay_job(c, s), s.clock()).has_value());
  const auto frames = c.frames();
  ASSERT_EQ(types(frames), (std::vector<std::string>{"chat.delta", "chat.delta", "chat.delta", "chat.done"}));
  EXPECT_EQ(frames[0]["payload"]["text"], "a");
  EXPECT_EQ(frames[1]["payload"]["text"], wide);
  EXPECT_EQ(frames[2]["payload"]["text"], "!");

  // The session moved the answer to its final text before the end of the turn.
  Connection moved;
  ScriptedSession ended;
  ended.steps = {
      [&] { ended.live("hel", "", ""); },
      [&] {
        ended.live("", "", "");
        ended.handle.live_state->state.final_text = "hello";
        ended.events->send(session::TurnDone{});
      },
  };
  EXPECT_FALSE(relay_chat_frames(relay_job(moved, ended), ended.clock()).has_value());
  const auto tails = moved.frames();
  ASSERT_EQ(types(tails), (std::vector<std::string>{"chat.delta", "chat.delta", "chat.done"}));
  EXPECT_EQ(tails[1]["payload"]["text"], "lo");
}

TEST(RelayTest, AConfirmationRequestIsAskedOfTheIdeAndItsAnswerGoesToTheSession) {
  Connection c;
  ScriptedSession s;
  s.steps = {
      [&] {
        session::ConfirmRequest request;
        request.call_id = "call-7";
        request.tool = "run_shell";
        request.arguments = R"({"command":"ls"})";
        request.detail = "run ls";
        request.trust_uses = 3;
        s.events->send(std::move(request));
      },
      [&] { s.events->send(session::TurnDone{}); },
  };
  RelayClock clock = s.clock();
  clock.confirm.tick = [&](std::future<core::ConfirmDecision>& answer) {
    c.record->pending->complete_confirm("call-7", core::ConfirmDecision{true, 1});
    return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  };
  EXPECT_FALSE(relay_chat_frames(relay_job(c, s), clock).has_value());
  const auto frames = c.frames();
  ASSERT_EQ(types(frames), (std::vector<std::string>{"tool.confirm_request", "chat.done"}));
  EXPECT_EQ(frames[0]["payload"]["args"], (json{{"command", "ls"}}));
  EXPECT_EQ(frames[0]["payload"]["summary"], "run ls");
  const auto commands = s.sent();
  ASSERT_EQ(commands.size(), 4u);
  const auto& answer = std::get<session::ToolConfirm>(commands[3]);
  EXPECT_EQ(answer.call_id, "call-7");
  EXPECT_TRUE(answer.approved);
  EXPECT_EQ(answer.trust_uses, 1u);
}

TEST(ServerMessageTest, FollowsTheCurrentLocaleElseTheEnglishText) {
  i18n::set_current_locale(*i18n::LanguageTag::parse("zh-CN"));
  const struct {
    const char* id;
    const char* english;
    const char* expected;
  } cases[] = {
      {"server-ws-queued", "Queued", "已排队"},
      {"server-err-confirm-timeout", "Confirmation timed out", "确认超时"},
      {"server-no-such-message", "Fallback", "Fallback"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(localize_server_message(c.id, c.english), c.expected);
  }
  i18n::set_current_locale(*i18n::LanguageTag::parse("en-US"));
  EXPECT_EQ(localize_server_message("server-ws-queue-full", "x"), "Queue is full; wait for the current turn to finish");
}

TEST(TurnWorkspaceTest, PrefersTheIdesFolderThenTheDefaultWorkspace) {
  const std::string here = std::filesystem::temp_directory_path().string();
  config::AiConfig config;
  config.default_workspace = here;
  chat::AppStateSnapshot state;
  state.project_root = "/no/such/folder";
  EXPECT_EQ(choose_turn_workspace(state, config), here);
  state.project_root = here;
  config.default_workspace = "/no/such/folder";
  EXPECT_EQ(choose_turn_workspace(state, config), here);
  state.project_root.reset();
  EXPECT_EQ(choose_turn_workspace(state, config), std::nullopt);
}

}  // namespace
}  // namespace zelt::server
