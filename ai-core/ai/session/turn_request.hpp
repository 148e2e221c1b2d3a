// What one model step of a turn is given: the turn's inputs (task context, the configuration
// copy the step works with, the agent profile, the project instructions, the remote chat the
// message came from) and the sink that receives what the step streams and its status lines.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "ai/config/agent_profile.hpp"
#include "ai/config/ai_config.hpp"
#include "ai/provider/call_model.hpp"

namespace zelt::session {

struct TurnRequest {
  // The task context of the StartTurn, copied for the step.
  std::optional<nlohmann::json> task_context;
  // The effective configuration of the step; the step reads only this copy.
  config::AiConfig config;
  // The agent the step speaks as; none for the user's own conversation without one.
  std::optional<config::AgentProfile> agent_profile;
  std::optional<std::string> project_instructions;
  // The remote chat the message came from ("telegram:…"), when there is one.
  std::optional<std::string> remote_source;
};

// One thing the step reports: a stream event of the model's reply, or a status line of the loop.
struct TurnEvent {
  struct Status {
    std::string text;
    bool operator==(const Status&) const = default;
  };
  std::variant<provider::StreamEvent, Status> value;
  bool operator==(const TurnEvent&) const = default;
};

// Called on the step's thread, in the order things happen; may be empty (everything is dropped).
using TurnSink = std::function<void(const TurnEvent&)>;

// Sends `event` to `sink` when there is one.
inline void emit_turn_event(const TurnSink& sink, TurnEvent event) {
  if (sink) sink(event);
}
inline void emit_turn_status(const TurnSink& sink, std::string text) {
  if (sink) sink(TurnEvent{TurnEvent::Status{std::move(text)}});
}

}  // namespace zelt::session
