#include "ai/session/live_state.hpp"

namespace zelt::session {

void mirror_session_messages(MessageMirror& mirror, std::string_view conversation_id,
                             std::span<const chat::ChatMessage> messages) {
  const std::uint64_t n = messages.size();
  if (conversation_id != mirror.mirror_conversation_id) {
    // Only what comes after the switch is mirrored; the earlier messages are the owner's own.
    mirror.mirror_conversation_id = std::string(conversation_id);
    mirror.mirror_messages.clear();
    mirror.mirrored_count = n;
    return;
  }
  if (n == mirror.mirrored_count) return;
  if (n < mirror.mirrored_count) {
    mirror.mirror_messages.clear();
    mirror.mirrored_count = n;
    return;
  }
  auto first = messages.begin() + static_cast<std::ptrdiff_t>(mirror.mirrored_count);
  // Copy no more than can stay.
  if (static_cast<std::size_t>(messages.end() - first) > kMirrorCapacity) first = messages.end() - kMirrorCapacity;
  mirror.mirror_messages.insert(mirror.mirror_messages.end(), first, messages.end());
  if (mirror.mirror_messages.size() > kMirrorCapacity)
    mirror.mirror_messages.erase(mirror.mirror_messages.begin(),
                                 mirror.mirror_messages.end() - static_cast<std::ptrdiff_t>(kMirrorCapacity));
  mirror.mirrored_count = n;
}

}  // namespace zelt::session
