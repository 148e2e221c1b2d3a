// Making room in a conversation that no longer fits its budget: the pressure relief that tries
// the least destructive measures first (old tool results spilled into memory, tool results
// truncated outside and then inside the protected window of recent turns, forced compaction,
// old reasoning shortened) and, as its last resort, the hard drop of everything before the
// current user turn into the rolling summary; with the archive identity and the compaction hooks
// every such step uses. The session's thread, while no request is in flight. Log targets
// "ai.compact" and "ai.session".
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "memory/context/compaction.hpp"

namespace zelt::session {

struct Session;

using context::ArchiveIdentity;

// The relief's constants: results longer than this are spilled; at most this many recent
// messages are protected; the truncation tiers; the length old reasoning is cut to.
inline constexpr std::size_t kSpillThresholdChars = 800;
inline constexpr std::size_t kProtectedWindowMessages = 20;
inline constexpr std::size_t kTruncationTiers[] = {12000, 4000, 2000, 1000};
inline constexpr std::size_t kReasoningTrimChars = 400;

// The note that tells the model earlier turns left this request, and how it is recognised.
inline constexpr std::string_view kDroppedHistoryNoteZh =
    "（系统：为腾出上下文，**较早的对话已从本次请求中移出**，只留了摘要。需要早前的细节、或要确认某件事**到底做没做**时，"
    "用 `search`(action=\"conversations\") 或 `memory_search` 检索本话题历史 —— **别凭印象猜，也别假设它已经做完了**。）";
inline constexpr std::string_view kDroppedHistoryNoteEn =
    "(System: to free context, **earlier turns were removed from this request**; only a summary remains. To recover "
    "earlier details, or to check whether something was **actually done**, use `search`(action=\"conversations\") or "
    "`memory_search` — **do not guess, and do not assume it was completed**.)";
inline constexpr std::string_view kDroppedHistoryMarkZh = "（系统：为腾出上下文";
inline constexpr std::string_view kDroppedHistoryMarkEn = "(System: to free context";

// The current conversation, the agent, the project root and the title the session's index gives
// the conversation (empty when it has none).
ArchiveIdentity current_conversation_entry(const Session& session);

// The history repair and the recognition of the session's own notes, for compaction.
context::CompactionHooks compaction_hooks();

// The session's conversation as compaction sees it (the history made writable).
context::CompactionCore compaction_core(Session& session);

// Compacts the conversation now, whatever its fill level (the `/compact` command): the smallest
// context window of the candidate profiles, the current conversation's archive entry, and the
// generative summary when the configuration has a summary profile.
void force_compact_context(Session& session);

// The first message of the protected window: the later of 20 before the end and the
// `keep_recent_turns`-th real user message from the end (0 counts as 1).
std::size_t protected_window_start(const Session& session);

// The keep counts of the compaction ladder for `keep_recent_turns`: 8, 4 for 4; 20, 10, 4 for 10.
std::vector<std::size_t> compaction_keep_ladder(std::size_t keep_recent_turns);

// The cut of a hard drop: the last real user message, or the plain reply just before it; 0 when
// nothing lies before it.
std::size_t hard_drop_cut(const Session& session);

// Removes everything before the current user turn (archived under `identity`), puts the
// dropped-history note first unless one is there, folds an extractive summary of what left into
// the rolling summary, tells the user, and has the removed turns distilled into memory in the
// background when the AI and memory are on.
void summarize_dropped_history(Session& session, const ArchiveIdentity& identity);

// The body of the compaction distillation thread around its `work`: a fault that escapes the work
// is caught, its text goes to standard error and one ERROR "后台压缩提炼线程 panic：本轮沉淀丢失（详见
// stderr 的 panic 回溯）" to the log under "memory.summarize", and the thread ends normally (what
// the round would have distilled is lost).
void guard_compaction_distillation(const std::function<void()>& work);

// Shrinks the history until its estimate is at or below `target` (0: no target, every measure
// runs, up to the stop at the hard line before the protected window is touched). Returns the
// tokens freed (the estimate at entry minus the estimate at return, at least 0).
std::uint32_t relieve_context_pressure(Session& session, std::uint32_t target);

}  // namespace zelt::session
