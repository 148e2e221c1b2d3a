// Repairing a message history into the form every model API accepts: each tool result sits in
// the contiguous block of results right after the assistant message that called it, and each
// tool call that remains has its result. Trimming, compaction, interrupted turns and imported
// histories leave such holes; a result whose call was lost gets a synthesised calling message
// rather than being dropped. Also the request-side check that hands a well-formed history out
// without copying it, and the turn trimming that keeps the last user turns.
//
// Pure list operations (they log what they repair under "ai.session"); any thread.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "ai/provider/failover.hpp"
#include "ai/session/conversation_buffers.hpp"
#include "memory/context/compaction_markers.hpp"

namespace zelt::session {

// The text of a synthesised assistant message that stands in for a lost call.
inline constexpr std::string_view kHistoryRepairNote =
    "[历史修补] 下面这条工具调用的原始参数已不可考（其 assistant 记录在更早的回合丢失）；结果仍然有效，"
    "直接引用即可，不必因为它而重做。";
// A signature some providers accept in place of a real one; never sent on.
inline constexpr std::string_view kPlaceholderThoughtSignature = "skip_thought_signature_validator";

// Repairs `messages` in place: gives orphan results a synthesised caller, moves misplaced results
// back into their block, removes results that cannot be placed, drops calls without a result
// (and an assistant message left with neither text nor calls), and removes blank and placeholder
// signatures.
void sanitize_history(History& messages);

// Whether `messages` is sent as it is: every result in its caller's block, every call answered
// there, no blank or placeholder signature.
bool is_well_formed_history(std::span<const chat::ChatMessage> messages);

// The list a provider is sent: the caller's list itself when it is well formed (no copy), else a
// sanitised copy it owns. The caller's list is never changed. Borrowing: the caller's list must
// outlive the result.
class PreparedMessages {
 public:
  explicit PreparedMessages(std::span<const chat::ChatMessage> borrowed) : view_(borrowed) {}
  explicit PreparedMessages(History repaired) : owned_(std::move(repaired)), view_(*owned_) {}
  PreparedMessages(const PreparedMessages&) = delete;
  PreparedMessages& operator=(const PreparedMessages&) = delete;

  std::span<const chat::ChatMessage> messages() const { return view_; }
  bool repaired() const { return owned_.has_value(); }
  // The list as an owned value (a copy when it was borrowed).
  History take() && { return owned_ ? std::move(*owned_) : History(view_.begin(), view_.end()); }

 private:
  std::optional<History> owned_;
  std::span<const chat::ChatMessage> view_;
};
PreparedMessages prepare_request_messages(std::span<const chat::ChatMessage> messages);

// Keeps the last `n` real user turns: removes everything before the n-th real user message from
// the end (all of it for n = 0), keeping a plain assistant reply just before that message, then
// marks repeated-result notes and sanitises. `is_system_injected` tells the session's own notes
// (hints, corrections, summaries) from what the user typed; none: every user message is real.
void keep_last_user_turns(History& messages, std::size_t n,
                          const std::function<bool(std::string_view)>& is_system_injected = {});
// The one-turn form, used when a task starts afresh from the latest exchange.
void keep_latest_exchange(History& messages, const std::function<bool(std::string_view)>& is_system_injected = {});

// The repeated-result note and its rewrite belong to the compaction markers.
using context::dedupe_repeated_tool_result;
using context::kDuplicateResultNote;
using context::kDuplicateResultReplacement;

// Puts sanitize_history into the provider services (keeping their other members) and
// prepare_request_messages into `failover`, the set the program installs at start-up.
void install_history_sanitizer(provider::FailoverServices& failover);

}  // namespace zelt::session
