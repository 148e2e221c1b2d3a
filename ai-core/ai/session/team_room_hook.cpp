#include "ai/session/team_room_hook.hpp"

#include <memory>
#include <mutex>

namespace zelt::session {

namespace {
struct TeamRoomSlot {
  std::mutex mu;
  std::shared_ptr<const TeamRoomRecorder> recorder = std::make_shared<TeamRoomRecorder>();  // guarded by mu
  std::shared_ptr<const TeamRoomAttachmentRecorder> attachments =
      std::make_shared<TeamRoomAttachmentRecorder>();  // guarded by mu
};
TeamRoomSlot& team_room_slot() {
  static TeamRoomSlot s;
  return s;
}

// The recorder `member` of the slot as it stands now; the call runs outside the lock.
template <class Recorder>
std::shared_ptr<const Recorder> installed(std::shared_ptr<const Recorder> TeamRoomSlot::*member) {
  std::lock_guard lock(team_room_slot().mu);
  return team_room_slot().*member;
}

template <class Recorder>
void install(std::shared_ptr<const Recorder> TeamRoomSlot::*member, Recorder recorder) {
  auto next = std::make_shared<const Recorder>(std::move(recorder));
  std::lock_guard lock(team_room_slot().mu);
  team_room_slot().*member = std::move(next);
}
}  // namespace

void install_team_room_recorder(TeamRoomRecorder recorder) { install(&TeamRoomSlot::recorder, std::move(recorder)); }

void install_team_room_attachment_recorder(TeamRoomAttachmentRecorder recorder) {
  install(&TeamRoomSlot::attachments, std::move(recorder));
}

Result<void> record_in_team_room(Session& session, std::string_view source, std::string_view text) {
  const auto recorder = installed(&TeamRoomSlot::recorder);
  if (!*recorder) return {};
  return (*recorder)(session, source, text);
}

void record_attachments_in_team_room(Session& session, std::string_view source,
                                     std::span<const attachments::MessageAttachment> attachments) {
  if (attachments.empty()) return;
  const auto recorder = installed(&TeamRoomSlot::attachments);
  if (*recorder) (*recorder)(session, source, attachments);
}

}  // namespace zelt::session
