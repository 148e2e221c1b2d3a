// The live state of a session: one record that the driver writes and owners read while they
// poll, so that what a running turn streams and shows is visible without events. It also carries
// a mirror of the conversation's most recent messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/chat/chat_message.hpp"
#include "ai/session/pending_confirm.hpp"
#include "ai/session/session_parts.hpp"
#include "ai/session/team_roster.hpp"

namespace zelt::session {

inline constexpr std::size_t kMirrorCapacity = 256;

// The messages of one conversation that came after the mirror started on it.
struct MessageMirror {
  std::string mirror_conversation_id;
  std::vector<chat::ChatMessage> mirror_messages;  // at most kMirrorCapacity, oldest first
  // How many messages of the session's history the mirror has accounted for.
  std::uint64_t mirrored_count = 0;
};

struct SessionLiveState {
  std::string status;
  std::string streamed_text;
  std::string streamed_reasoning;
  std::string final_text;
  std::string turn_start_conversation_id;
  std::uint64_t turn_start_message_count = 0;
  std::string delegation_line;
  bool busy = false;
  bool busy_model = false;
  std::optional<ActiveTool> active_tool;
  std::optional<PendingConfirm> pending_confirm;
  std::vector<PendingToolEntry> pending_tool_entries;
  nlohmann::json activity_list;
  nlohmann::json tool_batch_summary;
  // The team roster (team_roster.hpp), rebuilt at most every two seconds.
  std::vector<RosterEntry> team_roster;
  std::string task_board_notice;
  std::string conversation_id;
  std::optional<nlohmann::json> execution_plan;
  bool plan_pending = false;
  bool plan_approved = false;
  bool session_flag = false;
  bool has_plan_record = false;
  MessageMirror mirror;
};

// The live state with its mutex; shared between the driver and every owner.
struct LiveStateCell {
  mutable std::mutex mu;
  SessionLiveState state;  // guarded by mu

  // A copy of the whole record, taken under the mutex. Any thread.
  SessionLiveState snapshot() const {
    std::lock_guard lock(mu);
    return state;
  }
};

// Keeps `mirror` in step with a history of `messages` in conversation `conversation_id`: a new
// conversation starts the mirror empty with everything so far counted; a history shorter than
// what was counted (cut or compacted) empties it; new messages are appended, keeping the last
// kMirrorCapacity. The caller holds the live state's mutex.
void mirror_session_messages(MessageMirror& mirror, std::string_view conversation_id,
                             std::span<const chat::ChatMessage> messages);

}  // namespace zelt::session
