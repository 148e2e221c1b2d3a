#include "ai/terminal_tui/tui_worker.hpp"

#include <thread>

#include <gtest/gtest.h>

#include "ai/conversation/snapshot_save_queue.hpp"
#include "ai/session/delegation/authorization.hpp"
#include "ai/session/session.hpp"

namespace zelt::terminal_tui {
namespace {

// The worker on its own thread with a scripted turn: the first pass leaves `calls` for the user
// and adds `note` to the UI list as a system note; a call that runs adds `call_note`.
struct WorkerFixture : ::testing::Test {
  CommandChannel commands;
  EventChannel events;
  std::vector<std::string> log;
  std::vector<session::PendingToolCall> calls;
  std::optional<std::string> note;
  std::optional<std::string> call_note;
  bool yes = false;
  std::thread thread;

  void start() {
    terminal::TerminalServices services;
    int passes = 0;
    services.run_turn = [this, passes](session::Session& s, const session::TurnRequest&,
                                       const session::TurnSink& sink) mutable -> session::TurnOutcome {
      if (passes++ == 0 && note)
        s.mutable_ui_messages().push_back(chat::ui_text_message(chat::UiRole::System, *note));
      if (passes == 1 && !calls.empty()) {
        s.pending_tool_calls = calls;
        return std::string();
      }
      session::emit_turn_event(sink, {provider::StreamEvent{provider::StreamEvent::TextDelta{"好"}}});
      return std::string("好");
    };
    services.run_decided_tool_call = [this](session::Session& s, std::size_t) -> Result<void> {
      log.push_back("ran " + s.pending_tool_calls.front().call_id);
      s.pending_tool_calls.erase(s.pending_tool_calls.begin());
      if (call_note) s.mutable_ui_messages().push_back(chat::ui_text_message(chat::UiRole::System, *call_note));
      return {};
    };
    services.reject_tool_call = [this](session::Session& s, std::size_t) {
      log.push_back("rejected " + s.pending_tool_calls.front().call_id);
      s.pending_tool_calls.erase(s.pending_tool_calls.begin());
    };
    session::Session session;
    thread = std::thread([this, services, session = std::move(session)]() mutable {
      run_tui_worker(std::move(session), std::nullopt, {.agent = "assistant", .yes = yes}, false, commands, events,
                     services);
    });
  }
  void TearDown() override {
    commands.close();
    if (thread.joinable()) thread.join();
    // The worker saved its conversation; the save must end before the test's data folder does.
    (void)conversation::flush_snapshot_saves(std::chrono::seconds(5));
  }
  void send(TuiCommand c) { commands.send(std::move(c)); }
  // Events until (and with) the first one of type E.
  template <typename E>
  std::vector<TuiEvent> until() {
    std::vector<TuiEvent> seen;
    while (true) {
      auto e = events.receive_for(std::chrono::seconds(10));
      if (!e) {
        ADD_FAILURE() << "no event";
        return seen;
      }
      seen.push_back(*e);
      if (std::holds_alternative<E>(e->value)) return seen;
    }
  }
  static std::string notice(const TuiEvent& e) {
    const auto* n = std::get_if<TuiEvent::Notice>(&e.value);
    return n ? n->text : std::string();
  }
};

TEST_F(WorkerFixture, HeaderUnknownCommandAndAStreamedTurn) {
  start();
  EXPECT_EQ(notice(until<TuiEvent::Notice>().back()),
            "Zelt 编码助手 · Agent: assistant · 模型:  · Ctrl+Enter 发送 · /help 命令 · Ctrl+Q 退出");
  send({TuiCommand::Message{"/nosuchcommand"}});
  EXPECT_EQ(notice(until<TuiEvent::Notice>().back()), "未知命令，输入 /help");
  send({TuiCommand::Message{"  你好 "}});
  const auto seen = until<TuiEvent::Busy>();
  EXPECT_EQ(notice(seen.front()), "› 你好");
  auto rest = until<TuiEvent::Busy>();
  // The streamed delta once, then Done and Busy false.
  ASSERT_EQ(rest.size(), 3u);
  EXPECT_EQ(std::get<TuiEvent::TextDelta>(rest[0].value).text, "好");
  EXPECT_TRUE(std::holds_alternative<TuiEvent::Done>(rest[1].value));
  EXPECT_FALSE(std::get<TuiEvent::Busy>(rest[2].value).busy);
}

TEST_F(WorkerFixture, ConfirmRunsOrRejectsAndQuitRejectsTheRest) {
  calls = {{"c1", "write_file", "a"}, {"c2", "write_file", "b"}, {"c3", "run_command", "c"}};
  start();
  until<TuiEvent::Notice>();
  send({TuiCommand::Message{"改文件"}});
  auto first = until<TuiEvent::ConfirmRequest>();
  EXPECT_EQ(std::get<TuiEvent::ConfirmRequest>(first.back().value).summary, "a");
  send({TuiCommand::Message{"被丢弃"}});
  send({TuiCommand::Confirm{ConfirmChoice::Run}});
  until<TuiEvent::ConfirmRequest>();
  send({TuiCommand::Quit{}});
  until<TuiEvent::Busy>();
  thread.join();
  EXPECT_EQ(log, (std::vector<std::string>{"ran c1", "rejected c2", "rejected c3"}));
}

TEST_F(WorkerFixture, YesRunsWithoutAsking) {
  calls = {{"c1", "write_file", "a"}};
  yes = true;
  start();
  until<TuiEvent::Notice>();
  send({TuiCommand::Message{"改"}});
  until<TuiEvent::Busy>();
  const auto rest = until<TuiEvent::Busy>();
  for (const auto& e : rest) EXPECT_FALSE(std::holds_alternative<TuiEvent::ConfirmRequest>(e.value));
  EXPECT_EQ(log, (std::vector<std::string>{"ran c1"}));
}

// The system notes a turn adds are shown once each as notice lines: the model pass's before its
// call runs, the call's after it.
TEST_F(WorkerFixture, TheSystemNotesOfATurnAreShownOnce) {
  calls = {{"c1", "delegate", "a"}};
  note = "📣 请授权";
  call_note = "⚠️ 已建检查点";
  yes = true;
  start();
  until<TuiEvent::Notice>();
  send({TuiCommand::Message{"派"}});
  until<TuiEvent::Busy>();
  std::vector<std::string> notices;
  for (const auto& e : until<TuiEvent::Done>())
    if (!notice(e).empty()) notices.push_back(notice(e));
  EXPECT_EQ(notices, (std::vector<std::string>{"📣 请授权", "⚠️ 已建检查点"}));
}

// An answer to the request for consent to delegate is answered at once, without a turn.
TEST_F(WorkerFixture, AConsentAnswerIsAnsweredWithoutATurn) {
  start();
  until<TuiEvent::Notice>();
  send({TuiCommand::Message{"允许委派"}});
  EXPECT_EQ(notice(until<TuiEvent::Notice>().back()), "› 允许委派");
  const auto answer = until<TuiEvent::Notice>();
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_EQ(notice(answer.back()), delegation::kDelegationAllowedReply);
  send({TuiCommand::Message{"/nosuchcommand"}});
  const auto next = until<TuiEvent::Notice>();
  ASSERT_EQ(next.size(), 1u) << "no turn ran in between";
  EXPECT_EQ(notice(next.back()), "未知命令，输入 /help");
}

}  // namespace
}  // namespace zelt::terminal_tui
