// The Connect page: how the panel reaches the agent (host, port, TLS, the two tokens, the client
// certificate), whether the agent answers (a background health check and the test button), the
// installed versions, the log buttons and the stop button, the project root, the gateway's tool
// execution mode with the gateway and network groups, the relay status, and the save row. It edits
// the panel settings and the configuration document in place; the settings reach panel.json only
// through its save button, which also asks the page host to reconnect. GUI thread only.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "agent/panel/app/workers/health_check_worker.hpp"
#include "base/error.hpp"

namespace zelt::core {
class UpdateController;
}

namespace zelt::panel {

struct ConfigPageContext;

enum class StatusTone { Neutral, Success, Failure };

// What the page keeps between frames (members of the application object).
struct ConnectPageState {
  std::string connect_status;  // outcome of the test and of the version and service rows
  StatusTone connect_tone = StatusTone::Neutral;  // the test's outcome, which colours the line
  HealthProbe health;
  bool connection_changed = false;  // the page host reconnects after the page was drawn
  std::optional<nlohmann::json> versions_info;
  std::optional<nlohmann::json> relay_snapshot;
  std::string relay_error;

  // The clock of the health check; a test's own to check its spacing without waiting.
  std::function<std::chrono::steady_clock::time_point()> clock = [] { return std::chrono::steady_clock::now(); };
  // The folder picker behind Browse: the chosen folder, nothing when cancelled.
  std::function<Result<std::optional<std::string>>()> pick_folder;
  // The log openers and the stop of the agent's server at "{host}:{port}" (true: one was stopped).
  std::function<Result<void>()> open_service_log, open_chat_log, open_log_dir;
  std::function<Result<bool>(const std::string& bind)> stop_server;

  // After a reconnection: the state unknown, the next check at once, the cached replies gone.
  void forget_agent();
};

// The program's folder picker, log openers and server stop.
void install_connect_services(ConnectPageState& state);

// A port text as the port field takes it: an optional "+" and decimal digits, 0 to 65535.
std::optional<std::uint16_t> parse_port_text(std::string_view text);

// `updates` is the panel's update controller behind the online update row (none: the row says
// that online updates are not configured).
void draw_connect_page(ConfigPageContext& context, ConnectPageState& state, core::UpdateController* updates = nullptr);

}  // namespace zelt::panel
