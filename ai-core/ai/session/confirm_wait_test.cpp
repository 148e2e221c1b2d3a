#include "ai/session/confirm_wait.hpp"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ai/session/provider_testing.hpp"
#include "ai/session/remote_lookups.hpp"
#include "ai/session/remote_runtime.hpp"
#include "ai/session/session_binding.hpp"
#include "ai/session/session_handle.hpp"
#include "ai/session/session_services.hpp"
#include "ai/session/session_testing.hpp"
#include "ai/session/tool_batch_close.hpp"
#include "ai/session/tool_call_services.hpp"
#include "i18n/language_tag.hpp"
#include "i18n/localisation.hpp"
#include "i18n/message_bundle.hpp"

namespace zelt::session {
namespace {

using http::testing::ScriptedHttpServer;
using http::testing::ScriptedResponse;
using testing::data_line;
using testing::loopback_config;
using testing::text_reply;
using ::testing::ElementsAre;

// The clock of the wait, moved on by the test.
class WaitServices : public SessionServices {
 public:
  std::chrono::steady_clock::time_point now() override {
    return base_ + std::chrono::seconds(offset_secs.load());
  }
  std::string resolve_confirm_reply(Session& session, std::string_view text) override {
    if (!reject_on_reply) return SessionServices::resolve_confirm_reply(session, text);
    interrupt_pending_batch(session);
    return "🚫 已拒绝";
  }
  std::atomic<std::int64_t> offset_secs{0};
  bool reject_on_reply = false;

 private:
  std::chrono::steady_clock::time_point base_ = std::chrono::steady_clock::now();
};

// A reply that calls `tool` once per id.
ScriptedResponse calls_reply(const std::vector<std::string>& ids, const std::string& tool) {
  nlohmann::json calls = nlohmann::json::array();
  for (std::size_t i = 0; i < ids.size(); ++i)
    calls.push_back({{"index", i}, {"id", ids[i]}, {"type", "function"},
                     {"function", {{"name", tool}, {"arguments", R"({"path":"a.txt"})"}}}});
  return ScriptedResponse::event_stream_chunks({
      data_line({{"choices", {{{"index", 0}, {"delta", {{"tool_calls", calls}}}}}}}),
      data_line({{"choices", {{{"index", 0}, {"delta", nlohmann::json::object()}, {"finish_reason", "tool_calls"}}}}}),
      "data: [DONE]\n\n",
  });
}

std::string notice(std::string_view id, std::initializer_list<i18n::MessageArg> args) {
  return i18n::translate_key_with_args(i18n::zh_cn_tag(), id, args);
}

class ConfirmWaitFixture : public ::testing::Test {
 protected:
  ConfirmWaitFixture() {
    saved_ = *tool_call_services();
    update_tool_call_services([this](ToolCallServices& s) {
      s.call_needs_confirmation = [](Session&, const chat::ToolCall&, const nlohmann::json&) { return true; };
      s.run_decided = [this](Session& session, std::size_t pending, const DecidedCallContext&) -> Result<void> {
        const PendingToolCall call = session.pending_tool_calls[pending];
        ran_ids.push_back(call.call_id);
        chat::ChatMessage message = chat::text_message("tool", "done");
        message.tool_call_id = call.call_id;
        session.mutable_history().push_back(std::move(message));
        session.stashed_batch.result_call_ids.push_back(call.call_id);
        session.pending_tool_calls.erase(session.pending_tool_calls.begin() + static_cast<std::ptrdiff_t>(pending));
        if (session.pending_tool_calls.empty()) commit_tool_batch_results(session);
        return {};
      };
    });
    session.config = loopback_config(server);
    session.config.prompt_language = config::PromptLanguage::Zh;
    session.services = services;
    session.conversation_id = "confirm-wait-" + std::to_string(++counter_);
  }
  ~ConfirmWaitFixture() override { install_tool_call_services(saved_); }

  void start(std::string text, std::optional<std::uint64_t> timeout = std::nullopt,
             std::optional<std::string> remote_source = std::nullopt) {
    auto spawned = spawn_session_driver(std::move(session), false);
    ASSERT_TRUE(spawned);
    handle.emplace(std::move(*spawned));
    StartTurn turn;
    turn.text = std::move(text);
    turn.confirm_timeout_secs = timeout;
    turn.remote_source = std::move(remote_source);
    ASSERT_TRUE(send_session_command(*handle, std::move(turn)));
  }
  // A turn from the chat "irc:alice" whose one read_file call waits for approval.
  void start_remote_read_file() {
    server.push(calls_reply({"c1"}, "read_file"));
    server.push(text_reply("读完了"));
    ASSERT_NO_FATAL_FAILURE(start("读文件", std::nullopt, "irc:alice"));
    ASSERT_TRUE(until_status(notice("common-core-status-waiting-approval", {{"summary", "read_file"}, {"count", "1"}})));
  }
  // Events until `done` holds for the last one (or 20 s passed); kept in `events`.
  bool until(const std::function<bool(const SessionEvent&)>& done) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < give_up) {
      auto next = recv_session_event(*handle);
      if (auto* e = std::get_if<SessionEvent>(&next)) {
        events.push_back(std::move(*e));
        if (done(events.back())) return true;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    return false;
  }
  bool until_status(const std::string& text) {
    return until([&](const SessionEvent& e) {
      auto* s = std::get_if<Status>(&e);
      return s && s->text == text;
    });
  }
  bool until_done() {
    return until([](const SessionEvent& e) { return std::holds_alternative<TurnDone>(e); });
  }
  std::optional<Session> finish() {
    EXPECT_TRUE(send_session_command(*handle, Shutdown{}));
    return take_session_back(std::move(*handle));
  }
  template <class T>
  std::vector<T> all() const {
    std::vector<T> out;
    for (const auto& e : events)
      if (auto* x = std::get_if<T>(&e)) out.push_back(*x);
    return out;
  }

  std::vector<std::string> reply_texts() const {
    std::vector<std::string> out;
    for (const auto& r : all<Reply>()) out.push_back(r.text);
    return out;
  }

  ToolCallServices saved_;
  ScriptedHttpServer server;
  std::shared_ptr<WaitServices> services = std::make_shared<WaitServices>();
  Session session;
  std::optional<SessionHandle> handle;
  std::vector<SessionEvent> events;
  std::vector<std::string> ran_ids;
  static inline int counter_ = 0;
};

TEST_F(ConfirmWaitFixture, EachCallIsAnnouncedOnceAndApprovalsRunThem) {
  server.push(calls_reply({"c1", "c2"}, "read_file"));
  server.push(text_reply("读完了"));
  start("读文件");
  const std::string waiting = notice("common-core-status-waiting-approval", {{"summary", "read_file"}, {"count", "2"}});
  ASSERT_TRUE(until_status(waiting));
  // An answer for a call that is not pending is ignored, never applied by position.
  ASSERT_TRUE(send_session_command(*handle, ToolConfirm{"c9", 0, true}));
  ASSERT_TRUE(send_session_command(*handle, ToolConfirm{"c2", 0, true}));
  ASSERT_TRUE(send_session_command(*handle, ToolConfirm{"c1", 0, true}));
  ASSERT_TRUE(until_done());
  auto back = finish();
  ASSERT_TRUE(back);
  std::vector<std::string> requested;
  for (const auto& r : all<ConfirmRequest>()) requested.push_back(r.call_id + ":" + r.tool);
  EXPECT_THAT(requested, ElementsAre("c1:read_file", "c2:read_file"));
  std::size_t waiting_count = 0;
  for (const auto& s : all<Status>()) waiting_count += s.text == waiting;
  EXPECT_EQ(waiting_count, 1u);
  EXPECT_THAT(ran_ids, ElementsAre("c2", "c1"));
  EXPECT_EQ(server.requests().size(), 2u);
  EXPECT_TRUE(back->pending_tool_calls.empty());
  EXPECT_EQ(back->history().back().content_text() ? *back->history().back().content_text() : "", "读完了");
}

TEST_F(ConfirmWaitFixture, ATrustCountReachesTheChatsGrantAndTheWaitKeepsTheChatBusy) {
  std::mutex granted_mu;
  std::vector<std::string> granted;  // guarded by granted_mu
  install_remote_trust_grant([&](Session& s, std::string_view tool, std::uint32_t uses) {
    std::lock_guard lock(granted_mu);
    granted.push_back(s.remote_source + " " + std::string(tool) + " " + std::to_string(uses));
  });
  const auto runtime = new_runtime_state();
  session.remote_runtime = runtime;
  const auto long_ago = std::chrono::steady_clock::now() - std::chrono::seconds(100);
  (void)mark_remote_busy(*runtime, "irc:alice", long_ago);
  ASSERT_NO_FATAL_FAILURE(start_remote_read_file());
  {
    std::lock_guard lock(runtime->busy_turns.mu);
    EXPECT_GT(runtime->busy_turns.value.at("irc:alice").last_progress, long_ago + std::chrono::seconds(50))
        << "the waiting turn is still alive";
  }
  ASSERT_TRUE(send_session_command(*handle, ToolConfirm{"c1", 99, true}));
  ASSERT_TRUE(until_done());
  ASSERT_TRUE(finish());
  install_remote_trust_grant({});
  std::lock_guard lock(granted_mu);
  EXPECT_THAT(granted, ElementsAre("irc:alice read_file 20")) << "at most 20 uses, for the chat of the turn";
  EXPECT_THAT(ran_ids, ElementsAre("c1"));
}

// The chat is asked only once the waiting calls are published, so that an answer coming back at
// once is taken as the answer to the question.
TEST_F(ConfirmWaitFixture, ARemoteChatIsAskedOnlyOnceTheWaitIsPublished) {
  std::atomic<int> asked{0};
  std::atomic<bool> waiting_when_asked{false};
  session.remote_runtime = new_runtime_state();
  session.remote_sink = [this, &asked, &waiting_when_asked](std::string_view, std::string_view label) {
    if (label != kConfirmRequestLabel) return;
    std::lock_guard lock(handle->live_state->mu);
    waiting_when_asked = !handle->live_state->state.pending_tool_entries.empty();
    ++asked;
  };
  ASSERT_NO_FATAL_FAILURE(start_remote_read_file());
  EXPECT_EQ(asked.load(), 1);
  EXPECT_TRUE(waiting_when_asked.load()) << "the question reached the chat before the wait was published";
  ASSERT_TRUE(send_session_command(*handle, ToolConfirm{"c1", 99, true}));
  ASSERT_TRUE(until_done());
  ASSERT_TRUE(finish());
}

TEST_F(ConfirmWaitFixture, ATrustedToolIsApprovedWithoutAnAnswer) {
  server.push(calls_reply({"t1"}, "grep"));
  server.push(text_reply("好了"));
  testing::LogWatch log;
  start("搜一下");
  ASSERT_TRUE(until([](const SessionEvent& e) { return std::holds_alternative<ConfirmRequest>(e); }));
  ASSERT_TRUE(send_session_command(*handle, TrustTool{"grep"}));
  ASSERT_TRUE(until_done());
  auto back = finish();
  ASSERT_TRUE(back);
  EXPECT_THAT(ran_ids, ElementsAre("t1"));
  EXPECT_EQ(log.count("会话信任命中，自动批准 grep（call_id=t1）"), 1u);
  bool automatic_status = false;
  for (const auto& s : all<Status>()) automatic_status |= s.text == "✅ 已按会话信任授权，正在执行「grep」…";
  EXPECT_TRUE(automatic_status);
  EXPECT_EQ(all<ConfirmRequest>().size(), 1u);
}

TEST_F(ConfirmWaitFixture, TheTimeoutRestartsWithEachMatchingAnswer) {
  server.push(calls_reply({"k1", "k2"}, "read_file"));
  server.push(text_reply("超时后继续"));
  start("两个", 300);
  ASSERT_TRUE(until([](const SessionEvent& e) { return std::holds_alternative<ConfirmRequest>(e); }));
  services->offset_secs = 200;
  ASSERT_TRUE(send_session_command(*handle, ToolConfirm{"k1", 0, true}));
  ASSERT_TRUE(until_status("✅ 已授权，正在执行「read_file」…"));
  // 250 s after the answer: a pass that sees this time has to have run before the trust notices.
  services->offset_secs = 450;
  ASSERT_TRUE(send_session_command(*handle, TrustTool{"other"}));
  ASSERT_TRUE(send_session_command(*handle, TrustTool{"other2"}));
  ASSERT_TRUE(until_status(notice("common-core-status-trust-granted", {{"name", "other2"}})));
  EXPECT_TRUE(all<ErrorEvent>().empty());
  services->offset_secs = 501;
  ASSERT_TRUE(until_done());
  auto back = finish();
  ASSERT_TRUE(back);
  std::vector<std::string> errors;
  for (const auto& e : all<ErrorEvent>()) errors.push_back(e.code + ":" + e.message);
  EXPECT_THAT(errors, ElementsAre("confirm_timeout:确认等待超时（300s），已自动拒绝该批次"));
  EXPECT_THAT(ran_ids, ElementsAre("k1"));
  // The turn went on with the interrupted result.
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(ConfirmWaitFixture, AMessageDuringTheWaitBecomesSteeringAndARejectionStopsTheTurn) {
  server.push(calls_reply({"r1"}, "write_file"));
  testing::LogWatch log;
  start("写文件");
  ASSERT_TRUE(until([](const SessionEvent& e) { return std::holds_alternative<ConfirmRequest>(e); }));
  StartTurn second;
  second.text = "顺便\n看看日志";
  ASSERT_TRUE(send_session_command(*handle, std::move(second)));
  ASSERT_TRUE(send_session_command(*handle, ToolConfirm{"r1", 0, false}));
  ASSERT_TRUE(until_done());
  auto back = finish();
  ASSERT_TRUE(back);
  EXPECT_EQ(log.count("确认等待中收到 StartTurn（宿主未排队）：按纠偏入队: 顺便 看看日志"), 1u);
  // The turn's end took the steering into the conversation, where the next turn finds it.
  EXPECT_TRUE(back->steering_queue.empty());
  ASSERT_FALSE(back->history().empty());
  ASSERT_TRUE(back->history().back().content_text());
  EXPECT_NE(back->history().back().content_text()->find("顺便\n看看日志"), std::string::npos);
  EXPECT_EQ(all<TurnDone>().size(), 1u);
  EXPECT_TRUE(ran_ids.empty());
  // The rejection stopped the turn: the model was not asked again.
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_TRUE(back->pending_tool_calls.empty());
}

TEST_F(ConfirmWaitFixture, ARemoteRejectionWithNothingLeftCancelsTheTurn) {
  services->reject_on_reply = true;
  server.push(calls_reply({"m1"}, "write_file"));
  start("改");
  ASSERT_TRUE(until([](const SessionEvent& e) { return std::holds_alternative<ConfirmRequest>(e); }));
  ASSERT_TRUE(send_session_command(*handle, RemoteConfirm{"2"}));
  ASSERT_TRUE(until_done());
  auto back = finish();
  ASSERT_TRUE(back);
  EXPECT_THAT(reply_texts(), ElementsAre("🚫 已拒绝"));
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(SessionTrust, HoldsForTheProjectRootItWasGivenUnder) {
  Session session;
  auto& services = services_of(session);
  session.config.project_root = "/work/a";
  services.trust_tool_in_session(session, "grep");
  EXPECT_TRUE(services.session_trusts_tool(session, "grep"));
  EXPECT_FALSE(services.session_trusts_tool(session, "glob"));
  // After a root change the lookup answers false and the set stays as it was.
  session.config.project_root = "/work/b";
  EXPECT_FALSE(services.session_trusts_tool(session, "grep"));
  EXPECT_THAT(session.trusted_tools, ElementsAre("grep"));
  // A trust under the new root starts a new set; going back brings nothing back.
  services.trust_tool_in_session(session, "glob");
  EXPECT_THAT(session.trusted_tools, ElementsAre("glob"));
  session.config.project_root = "/work/a";
  EXPECT_FALSE(services.session_trusts_tool(session, "grep"));
  session.config.project_root.reset();
  services.trust_tool_in_session(session, "ls");
  EXPECT_TRUE(services.session_trusts_tool(session, "ls"));
  services.clear_session_trust(session);
  EXPECT_FALSE(services.session_trusts_tool(session, "ls"));
  EXPECT_TRUE(session.trusted_tools.empty());
}

TEST_F(ConfirmWaitFixture, ANewInstructionDuringTheWaitDropsTheParkedCallsAndTheTurnGoesOnWithIt) {
  server.push(calls_reply({"n1"}, "write_file"));
  server.push(text_reply("好，改为清理日志"));
  start("写文件");
  ASSERT_TRUE(until([](const SessionEvent& e) { return std::holds_alternative<ConfirmRequest>(e); }));
  ASSERT_TRUE(send_session_command(*handle, PendingUserInput{"请改为清理日志目录里的旧文件"}));
  ASSERT_TRUE(until_done());
  auto back = finish();
  ASSERT_TRUE(back);
  EXPECT_THAT(reply_texts(), ::testing::Contains("↪ 已取消待确认，改处理：请改为清理日志目录里的旧文件"));
  EXPECT_TRUE(ran_ids.empty());
  // The model was asked again with the interrupted call and the new instruction.
  ASSERT_EQ(server.requests().size(), 2u);
  const auto messages = nlohmann::json::parse(server.requests()[1].body).at("messages");
  bool interrupted = false, instruction = false;
  for (const auto& m : messages) {
    if (m.at("role") == "tool" && m.at("tool_call_id") == "n1" && m.at("content") == std::string(kInterruptedCallText))
      interrupted = true;
    if (m.at("role") == "user" && m.at("content").dump().find("请改为清理日志目录里的旧文件") != std::string::npos)
      instruction = true;
  }
  EXPECT_TRUE(interrupted);
  EXPECT_TRUE(instruction);
  EXPECT_TRUE(back->pending_tool_calls.empty());
}

}  // namespace
}  // namespace zelt::session
