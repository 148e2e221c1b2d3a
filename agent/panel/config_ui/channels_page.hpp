// The Channels page: the remote chat channels' settings (the desktop mirror switch, the agent that
// answers by default, each channel's settings as the schema describes them) and the pairing of
// remote chat users: the pending requests and the approved users with approve and revoke, and an
// approval by a typed code. Pairing acts on the agent at once; the settings reach it with a save.
// Codes come from remote chat users: they are sent trimmed and unchanged and never logged. GUI
// thread only; the pairing requests block the frame.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace zelt::panel {

struct ConfigPageContext;

// What the page keeps between frames (a member of the application object).
struct ChannelsPageState {
  // The agent's pending and approved users; fetched while absent, emptied by every pairing action
  // and by a change of connection.
  std::optional<nlohmann::json> pairing_snapshot;
  std::string pairing_message;     // the outcome of the last pairing request; empty shows nothing
  std::string pairing_code_input;  // the typed code, kept until the user edits it
  // When the last fetch failed: the next is made 3 s later at the earliest, so a failing agent
  // does not hold every frame for a request.
  std::optional<std::chrono::steady_clock::time_point> last_failed_fetch;
  std::function<std::chrono::steady_clock::time_point()> clock = [] { return std::chrono::steady_clock::now(); };

  // After a reconnection: the lists fetched again at once.
  void forget_agent();
};

// The least time between two failed pairing fetches.
inline constexpr std::chrono::seconds kPairingRetryInterval{3};

void draw_channels_page(ConfigPageContext& context, ChannelsPageState& state);

}  // namespace zelt::panel
