#include "ai/session/team_room_hook.hpp"

#include <memory>
#include <mutex>

namespace zelt::session {

namespace {
struct TeamRoomSlot {
  std::mutex mu;
  std::shared_ptr<const TeamRoomRecorder> recorder = std::make_shared<TeamRoomRecorder>();  // guarded by mu
};
TeamRoomSlot& team_room_slot() {
  static TeamRoomSlot s;
  return s;
}
}  // namespace

void install_team_room_recorder(TeamRoomRecorder recorder) {
  auto next = std::make_shared<const TeamRoomRecorder>(std::move(recorder));
  std::lock_guard lock(team_room_slot().mu);
  team_room_slot().recorder = std::move(next);
}

Result<void> record_in_team_room(Session& session, std::string_view source, std::string_view text) {
  std::shared_ptr<const TeamRoomRecorder> recorder;
  {
    std::lock_guard lock(team_room_slot().mu);
    recorder = team_room_slot().recorder;
  }
  if (!*recorder) return {};
  return (*recorder)(session, source, text);
}

}  // namespace zelt::session
