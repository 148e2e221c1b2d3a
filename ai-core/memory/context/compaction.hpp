// Compaction of a conversation: the oldest turns leave the message list, their transcript goes to
// the conversation archive and they are folded into the rolling summary (an extractive summary
// appended to the old one, or a generative one from the summary profile that replaces it); every
// compaction leaves a summary chunk saying where the removed text went. The request preparation
// compacts automatically above a water mark; the pressure relief and a slash command force it.
// Runs on the session's thread; a generative summary blocks for one model call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/chat/chat_message.hpp"
#include "ai/config/ai_config.hpp"
#include "ai/config/memory_settings.hpp"
#include "ai/conversation/conversation_snapshot.hpp"
#include "base/time.hpp"
#include "memory/context/compaction_markers.hpp"
#include "memory/context/message_turns.hpp"

namespace zelt::context {

// At most this many summary chunks are kept per conversation.
inline constexpr std::size_t kSummaryChunkLimit = 200;

// The separators between an older rolling summary and an appended extractive one.
inline constexpr std::string_view kCompactionSeparatorZh = "\n\n--- 以下为上轮压缩摘要（历史参考） ---\n\n";
inline constexpr std::string_view kCompactionSeparatorEn =
    "\n\n--- Previous compression summary (history reference) ---\n\n";

// The parts of a conversation that compaction reads and changes.
struct CompactionCore {
  std::vector<chat::ChatMessage>& messages;
  std::string& rolling_summary;
  std::vector<conversation::SummaryChunk>& summary_chunks;
  // Turns of the conversation so far.
  std::uint64_t turn_count = 0;
};

// What compaction takes from the session layer above it: the history repair run after every cut
// and the recognition of the system's own notes in the user role.
struct CompactionHooks {
  std::function<void(std::vector<chat::ChatMessage>&)> sanitize;
  IsSystemInjected is_system_injected;
};

struct CompactionRequest {
  // Compact now, whatever the turn count and the water mark.
  bool force = false;
  // Keep `keep` recent messages; otherwise twice the settings' `keep_recent_turns`.
  bool explicit_keep = false;
  std::size_t keep = 0;
  bool english = false;
  // The context window planned with; 0 when none is known.
  std::uint32_t window = 0;
  // Where the removed transcript is archived; none: not archived.
  std::optional<ArchiveIdentity> identity;
  // The configuration for a generative summary; none: extractive only.
  std::optional<config::AiConfig> config;
};

// Compacts `core` as `request` asks (nothing when memory is off, or unforced below
// `summarize_after_turns` turns or the water mark). The cut never splits a user turn.
void compact_context(CompactionCore core, const config::MemorySettings& settings, const CompactionRequest& request,
                     const CompactionHooks& hooks);

// Appends a chunk (index one above the last, 1 for the first; `at` the given time) after
// removing the oldest entries down to 199.
void record_summary_chunk(std::vector<conversation::SummaryChunk>& chunks, std::optional<std::string> archive_id,
                          std::uint64_t messages, std::uint64_t chars, std::string mode,
                          std::uint64_t at = base::unix_now_secs());

// Archives a removed stretch under `identity` (label "压缩前"): its archive id, or none. A
// transcript that could not be stored is logged (WARN "ai.compact"), since the archive is the
// only copy of the removed text in reach.
std::optional<std::string> archive_removed_transcript(const ArchiveIdentity& identity, std::string_view transcript);

}  // namespace zelt::context
