// The conversation record of a session's current topic: the rolling summary and the logs that
// compaction, decisions and escalations leave, the topic it was started from, the two message
// lists (what the model is sent and what the front ends show) and the topic's turn count. The
// message lists sit behind shared handles: readers on other threads keep the list they took while
// the session writes a copy (see `writable`).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ai/chat/chat_message.hpp"
#include "ai/chat/ui_message.hpp"
#include "ai/conversation/conversation_snapshot.hpp"
#include "ai/provider/routing/turn_routing.hpp"
#include "ai/session/history.hpp"

namespace zelt::session {

using conversation::DecisionEntry;
using conversation::DecisionSource;
using conversation::ParentConversation;
using conversation::SummaryChunk;

struct ConversationBuffers {
  std::string rolling_summary;
  std::vector<DecisionEntry> decision_log;
  std::vector<SummaryChunk> summary_chunks;
  std::vector<provider::EscalationRecord> escalation_history;
  // The finish reason of the last model reply.
  std::string last_finish_reason;
  std::optional<ParentConversation> parent_conversation;
  // Never null; made as non-const lists so that `writable` may write through them.
  std::shared_ptr<const History> api_messages = std::make_shared<History>();
  std::shared_ptr<const UiHistory> ui_messages = std::make_shared<UiHistory>();
  // Model replies in this topic.
  std::uint64_t turn_count = 0;
  // The completion report has been delivered to `parent_conversation`.
  bool reported_to_parent = false;
};

// An empty record: empty texts and lists, no parent, new empty message lists behind handles of
// their own, turn count 0, not reported.
ConversationBuffers new_conversation_buffers();

// The list behind `handle` for writing: copied first when a reader still shares it.
template <class List>
List& writable(std::shared_ptr<const List>& handle) {
  if (handle.use_count() != 1) handle = std::make_shared<List>(*handle);
  return const_cast<List&>(*handle);
}

}  // namespace zelt::session
