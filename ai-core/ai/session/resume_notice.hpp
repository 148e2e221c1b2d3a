// The notice that tells the model what an interrupted turn already did, added to the
// conversation when the turn is resumed: its journal digest with the completed, failed and
// unresolved tool calls, what became of its checkpoints, and how to go on without repeating side
// effects. With it, two small text helpers other code shares: a one-line preview of a text and
// the local minute of a Unix time. Pure; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ai/conversation/turn_summary.hpp"
#include "ai/session/resume_record.hpp"

namespace zelt::session {

// The digest of the interrupted turn as the journal gives it: `results` are the completed
// calls, `errors` the failed ones, `interrupted` the calls requested without a result, and
// `skipped` those skipped as duplicates (only counted here). Each call is one item: its id, tool,
// status word, action and result text.
using ResumeDigest = conversation::TurnJournalSummary;
using ResumeToolItem = conversation::JournalCallSummary;

// The opening of every resume notice; earlier notices are found by it.
inline constexpr std::string_view kResumeBriefPrefix = "（系统 Resume 摘要：";

// `text` with every line feed and carriage return as a blank, trimmed, and cut to `max_chars`
// characters followed by "…" when it holds more.
std::string one_line_preview(std::string_view text, std::size_t max_chars);

// The local time of `unix_seconds` as "%Y-%m-%d %H:%M" (times before 1970 included); the number
// itself in decimal when it lies outside the calendar's range (about 262,000 years either way).
std::string format_unix_minute(std::int64_t unix_seconds);

// The label of an item's status word: "ok", "error", "skipped（未执行）", "待授权（未执行）",
// "已批准但无结果（是否执行未知）", and "已请求但无结果（是否执行未知）" for any other word.
std::string_view resume_status_label(std::string_view status);

// The notice, its lines joined by line feeds: the opening, the turn line, a section per non-empty
// list (at most 20 items each, then "- …另有 {} 条未列出"), the skipped count, one checkpoint line
// (`turn_checkpoint`: the turn's own, `restored` when it was restored; `latest_checkpoint`: the
// newest earlier one) and the closing line.
std::string render_resume_notice(const ResumeDigest& digest, const std::optional<CheckpointRef>& turn_checkpoint,
                                 const std::optional<CheckpointRef>& latest_checkpoint, bool restored);

}  // namespace zelt::session
