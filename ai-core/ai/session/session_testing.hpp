// Test helpers of the session library: services that record what the actor asked of them, and a
// run of a real driver thread that sends commands, stops it and collects every event it emitted.
// Used by the tests only.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ai/agent_org/org_definition.hpp"
#include "ai/conversation/snapshot_save_queue.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_handle.hpp"
#include "ai/session/session_services.hpp"
#include "ai/shell/background_shell.hpp"
#include "log/log.hpp"
#include "log/test_support.hpp"

namespace zelt::session {
struct Session;
}

namespace zelt::session::testing {

// Records calls; answers as the test sets it up. Called on the driver thread only, read by the
// test after the driver has sent the session back (the return channel orders the two).
class RecordingServices : public SessionServices {
 public:
  std::vector<std::string> calls;
  std::function<Result<std::string>(Session&, StartTurn&, TurnHandles&)> turn;
  Result<void> switch_result = std::unexpected(Error("not stored"));
  Result<void> create_result;
  Result<void> grant_result;
  Result<bool> revoke_result = true;
  Result<std::string> review_result = std::string("ok");
  Result<std::optional<std::int64_t>> expiry_result = std::optional<std::int64_t>{};
  std::string random_id = "random-id";
  bool throw_on_trust = false;

  Result<std::string> run_turn(Session& session, StartTurn& turn_command, TurnHandles& handles) override {
    calls.push_back("run_turn " + turn_command.text);
    if (turn) return turn(session, turn_command, handles);
    return SessionServices::run_turn(session, turn_command, handles);
  }
  void persist_conversation(Session&) override { calls.push_back("persist"); }
  void write_turn_tail(Session&) override { calls.push_back("write_turn_tail"); }
  void clear_open_step(Session& session) override {
    calls.push_back("clear_open_step");
    session.open_step.reset();
  }
  Result<void> switch_conversation(Session& session, std::string_view id) override {
    calls.push_back("switch " + std::string(id));
    if (switch_result) session.conversation_id = std::string(id);
    return switch_result;
  }
  Result<void> start_conversation_with_id(Session& session, std::string_view id,
                                          const std::optional<std::string>& first) override {
    calls.push_back("create " + std::string(id) + " " + first.value_or("-"));
    if (create_result) session.conversation_id = std::string(id);
    return create_result;
  }
  std::string new_conversation_id() override { return random_id; }
  void start_new_conversation(Session& session, const std::optional<std::string>& first) override {
    calls.push_back("new " + first.value_or("-"));
    session.conversation_id = random_id;
  }
  void trust_tool_in_session(Session& session, std::string_view tool) override {
    if (throw_on_trust) throw std::runtime_error("trust store broke");
    SessionServices::trust_tool_in_session(session, tool);
  }
  Result<void> grant_tool_from_settings(Session&, std::string_view, bool, std::optional<std::int64_t>) override {
    return grant_result;
  }
  Result<bool> revoke_tool_grant(Session&, std::string_view) override { return revoke_result; }
  Result<std::string> review_tool_grant(Session&, std::string_view) override { return review_result; }
  Result<std::optional<std::int64_t>> set_tool_grant_expiry(Session&, std::string_view,
                                                            std::optional<std::int64_t>) override {
    return expiry_result;
  }
  std::string approve_plan_execution(Session&) override {
    calls.push_back("approve");
    return "approved";
  }
  std::string reject_plan_execution(Session&) override {
    calls.push_back("reject");
    return "rejected";
  }
  // The stored configuration stands in the test's `stored`: each change is applied to it.
  Result<void> update_config(const std::function<Result<void>(config::AiConfig&)>& change) override {
    calls.push_back("update_config");
    return change(stored);
  }
  config::AiConfig stored;
};

// A role of an organisation, played by `agent`.
inline agent_org::OrgRole org_role(std::string id, std::string name, std::string agent) {
  agent_org::OrgRole role;
  role.id = std::move(id);
  role.name = std::move(name);
  role.agent = std::move(agent);
  return role;
}

// `piece` written `n` times, for texts longer than a limit.
inline std::string repeated(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// A session served by `services`, speaking Chinese whatever the locale of the test process.
// Starts a background shell of `owner` that sleeps for half a minute, unless stopped.
inline std::string start_sleeping_shell(std::string owner) {
  shell::BackgroundShellRequest request;
  request.command = "sleep 30";
  request.permissions.system.shell = true;
  request.session_id = std::move(owner);
  return shell::spawn_background_shell(request);
}

inline Session session_with(std::shared_ptr<SessionServices> services) {
  Session session;
  session.config.prompt_language = config::PromptLanguage::Zh;
  session.services = std::move(services);
  return session;
}

struct DriverRun {
  std::optional<Session> session;
  std::vector<SessionEvent> events;
};

// Every event still to come from `receiver`, in order, up to Disconnected (the driver has ended).
inline std::vector<SessionEvent> drain_events(const SessionHandle& handle) {
  std::vector<SessionEvent> events;
  while (true) {
    auto next = recv_session_event(handle);
    if (auto* event = std::get_if<SessionEvent>(&next)) {
      events.push_back(std::move(*event));
      continue;
    }
    EXPECT_TRUE(std::holds_alternative<RecvDisconnected>(next)) << "the driver had not ended";
    return events;
  }
}

// Spawns a driver for `session`, sends `commands` and Shutdown, takes the session back and
// collects the events.
inline DriverRun run_driver(Session session, std::vector<SessionCommand> commands,
                            bool include_turn_messages = false) {
  auto handle = spawn_session_driver(std::move(session), include_turn_messages);
  EXPECT_TRUE(handle.has_value());
  std::size_t turns = 0;
  for (auto& command : commands) {
    if (std::holds_alternative<StartTurn>(command)) ++turns;
    EXPECT_TRUE(send_session_command(*handle, std::move(command)).has_value());
  }
  // A Shutdown that arrives during a turn cancels it: let every turn end first.
  DriverRun run;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (std::size_t done = 0; done < turns && std::chrono::steady_clock::now() < give_up;) {
    auto next = recv_session_event(*handle);
    if (auto* event = std::get_if<SessionEvent>(&next)) {
      if (std::holds_alternative<TurnDone>(*event)) ++done;
      run.events.push_back(std::move(*event));
    } else if (std::holds_alternative<RecvDisconnected>(next)) {
      break;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  EXPECT_TRUE(send_session_command(*handle, Shutdown{}).has_value());
  SessionHandle reader;
  reader.event_receiver = handle->event_receiver;
  run.session = take_session_back(std::move(*handle));
  for (auto& event : drain_events(reader)) run.events.push_back(std::move(event));
  // The driver saved its conversation: let the save end before the test's data folder does.
  (void)conversation::flush_snapshot_saves(std::chrono::seconds(5));
  return run;
}

inline std::vector<SessionCommand> commands_of(auto... command) {
  std::vector<SessionCommand> list;
  (list.push_back(std::move(command)), ...);
  return list;
}

// The log lines written while the watch lives (the log file is the test data directory's). Lines
// repeated right away fold into one, so a watch expects each line once.
class LogWatch {
 public:
  LogWatch() {
    log::ensure_log_initialized();
    start_ = log::testing::read_file(log::current_log_path()).size();
  }
  std::size_t count(std::string_view text) const {
    const std::string all = log::testing::read_file(log::current_log_path()).substr(start_);
    std::size_t n = 0;
    for (std::size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
    return n;
  }

 private:
  std::size_t start_ = 0;
};

}  // namespace zelt::session::testing
