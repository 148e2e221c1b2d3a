#include "ai/agent_org/team_room.hpp"

#include <nlohmann/json.hpp>

#include "base/record/json_lines.hpp"

namespace zelt::agent_org {

std::string room_event_line(const RoomEvent& event) { return record::to_text_compact(record::to_json(event)); }

Result<std::vector<RoomEvent>> read_room_log(const std::filesystem::path& log) {
  auto lines = ZELT_TRY(record::read_record_lines<RoomEvent>(log));
  return std::move(lines.records);
}

}  // namespace zelt::agent_org
