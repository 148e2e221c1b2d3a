// The task board page: the agent's board read-only, as a summary line and six status columns of
// work items side by side in a row that scrolls sideways. The board is loaded when the page is
// drawn without one (again on every frame while the load fails) and kept until the refresh button
// or a new key set drops it. GUI thread only; the request blocks the frame.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace zelt::panel {

struct AgentClient;

struct BoardPageState {
  std::optional<nlohmann::json> board_reply;  // the last board the agent gave
  std::string board_status;                   // the last failed load's error; kept after a success
};

void draw_board_page(const AgentClient& client, bool english, BoardPageState& state);

}  // namespace zelt::panel
