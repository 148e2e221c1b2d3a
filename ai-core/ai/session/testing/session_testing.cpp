#include "ai/session/session_testing.hpp"

#include <chrono>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "ai/conversation/snapshot_save_queue.hpp"
#include "ai/shell/background_shell.hpp"
#include "log/log.hpp"
#include "log/test_support.hpp"

namespace zelt::session::testing {

RecordingServices::RecordingServices() = default;
RecordingServices::~RecordingServices() = default;

Result<std::string> RecordingServices::run_turn(Session& session, StartTurn& turn_command, TurnHandles& handles) {
  calls.push_back("run_turn " + turn_command.text);
  if (turn) return turn(session, turn_command, handles);
  return SessionServices::run_turn(session, turn_command, handles);
}
void RecordingServices::persist_conversation(Session&) { calls.push_back("persist"); }
void RecordingServices::write_turn_tail(Session&) { calls.push_back("write_turn_tail"); }
void RecordingServices::clear_open_step(Session& session) {
  calls.push_back("clear_open_step");
  session.open_step.reset();
}
Result<void> RecordingServices::switch_conversation(Session& session, std::string_view id) {
  calls.push_back("switch " + std::string(id));
  if (switch_result) session.conversation_id = std::string(id);
  return switch_result;
}
Result<void> RecordingServices::start_conversation_with_id(Session& session, std::string_view id,
                                                           const std::optional<std::string>& first) {
  calls.push_back("create " + std::string(id) + " " + first.value_or("-"));
  if (create_result) session.conversation_id = std::string(id);
  return create_result;
}
std::string RecordingServices::new_conversation_id() { return random_id; }
void RecordingServices::start_new_conversation(Session& session, const std::optional<std::string>& first) {
  calls.push_back("new " + first.value_or("-"));
  session.conversation_id = random_id;
}
void RecordingServices::trust_tool_in_session(Session& session, std::string_view tool) {
  if (throw_on_trust) throw std::runtime_error("trust store broke");
  SessionServices::trust_tool_in_session(session, tool);
}
Result<void> RecordingServices::grant_tool_from_settings(Session&, std::string_view, bool, std::optional<std::int64_t>) {
  return grant_result;
}
Result<bool> RecordingServices::revoke_tool_grant(Session&, std::string_view) { return revoke_result; }
Result<std::string> RecordingServices::review_tool_grant(Session&, std::string_view) { return review_result; }
Result<std::optional<std::int64_t>> RecordingServices::set_tool_grant_expiry(Session&, std::string_view,
                                                                             std::optional<std::int64_t>) {
  return expiry_result;
}
std::string RecordingServices::approve_plan_execution(Session&) {
  calls.push_back("approve");
  return "approved";
}
std::string RecordingServices::reject_plan_execution(Session&) {
  calls.push_back("reject");
  return "rejected";
}
Result<void> RecordingServices::update_config(const std::function<Result<void>(config::AiConfig&)>& change) {
  calls.push_back("update_config");
  return change(stored);
}

agent_org::OrgRole org_role(std::string id, std::string name, std::string agent) {
  agent_org::OrgRole role;
  role.id = std::move(id);
  role.name = std::move(name);
  role.agent = std::move(agent);
  return role;
}

std::string repeated(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

std::string start_sleeping_shell(std::string owner) {
  shell::BackgroundShellRequest request;
  request.command = "sleep 30";
  request.permissions.system.shell = true;
  request.session_id = std::move(owner);
  return shell::spawn_background_shell(request);
}

Session session_with(std::shared_ptr<SessionServices> services) {
  Session session;
  session.config.prompt_language = config::PromptLanguage::Zh;
  session.services = std::move(services);
  return session;
}

std::vector<SessionEvent> drain_events(const SessionHandle& handle) {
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

DriverRun run_driver(Session session, std::vector<SessionCommand> commands, bool include_turn_messages) {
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

LogWatch::LogWatch() {
  log::ensure_log_initialized();
  start_ = log::testing::read_file(log::current_log_path()).size();
}

std::size_t LogWatch::count(std::string_view text) const {
  const std::string all = log::testing::read_file(log::current_log_path()).substr(start_);
  std::size_t n = 0;
  for (std::size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
  return n;
}

}  // namespace zelt::session::testing
