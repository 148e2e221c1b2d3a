// Test helpers of the session library: services that record what the actor asked of them, and a
// run of a real driver thread that sends commands, stops it and collects every event it emitted.
// Used by the tests only; the bodies are compiled once, in the session testing library
// (testing/session_testing.cpp), instead of in every test file that uses them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ai/agent_org/org_definition.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_handle.hpp"
#include "ai/session/session_services.hpp"

namespace zelt::session {
struct Session;
}

namespace zelt::session::testing {

// Records calls; answers as the test sets it up. Called on the driver thread only, read by the
// test after the driver has sent the session back (the return channel orders the two).
class RecordingServices : public SessionServices {
 public:
  RecordingServices();
  ~RecordingServices() override;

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

  Result<std::string> run_turn(Session& session, StartTurn& turn_command, TurnHandles& handles) override;
  void persist_conversation(Session&) override;
  void write_turn_tail(Session&) override;
  void clear_open_step(Session& session) override;
  Result<void> switch_conversation(Session& session, std::string_view id) override;
  Result<void> start_conversation_with_id(Session& session, std::string_view id,
                                          const std::optional<std::string>& first) override;
  std::string new_conversation_id() override;
  void start_new_conversation(Session& session, const std::optional<std::string>& first) override;
  void trust_tool_in_session(Session& session, std::string_view tool) override;
  Result<void> grant_tool_from_settings(Session&, std::string_view, bool, std::optional<std::int64_t>) override;
  Result<bool> revoke_tool_grant(Session&, std::string_view) override;
  Result<std::string> review_tool_grant(Session&, std::string_view) override;
  Result<std::optional<std::int64_t>> set_tool_grant_expiry(Session&, std::string_view,
                                                            std::optional<std::int64_t>) override;
  std::string approve_plan_execution(Session&) override;
  std::string reject_plan_execution(Session&) override;
  // The stored configuration stands in the test's `stored`: each change is applied to it.
  Result<void> update_config(const std::function<Result<void>(config::AiConfig&)>& change) override;
  config::AiConfig stored;
};

// A role of an organisation, played by `agent`.
agent_org::OrgRole org_role(std::string id, std::string name, std::string agent);

// `piece` written `n` times, for texts longer than a limit.
std::string repeated(std::string_view piece, std::size_t n);

// Starts a background shell of `owner` that sleeps for half a minute, unless stopped.
std::string start_sleeping_shell(std::string owner);

// A session served by `services`, speaking Chinese whatever the locale of the test process.
Session session_with(std::shared_ptr<SessionServices> services);

struct DriverRun {
  std::optional<Session> session;
  std::vector<SessionEvent> events;
};

// Every event still to come from `receiver`, in order, up to Disconnected (the driver has ended).
std::vector<SessionEvent> drain_events(const SessionHandle& handle);

// Spawns a driver for `session`, sends `commands` and Shutdown, takes the session back and
// collects the events.
DriverRun run_driver(Session session, std::vector<SessionCommand> commands, bool include_turn_messages = false);

inline std::vector<SessionCommand> commands_of(auto... command) {
  std::vector<SessionCommand> list;
  (list.push_back(std::move(command)), ...);
  return list;
}

// The log lines written while the watch lives (the log file is the test data directory's). Lines
// repeated right away fold into one, so a watch expects each line once.
class LogWatch {
 public:
  LogWatch();
  std::size_t count(std::string_view text) const;

 private:
  std::size_t start_ = 0;
};

}  // namespace zelt::session::testing
