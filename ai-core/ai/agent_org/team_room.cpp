#include "ai/agent_org/team_room.hpp"

#include <nlohmann/json.hpp>

namespace zelt::agent_org {

std::string room_event_line(const RoomEvent& event) { return record::to_text_compact(record::to_json(event)); }

}  // namespace zelt::agent_org
