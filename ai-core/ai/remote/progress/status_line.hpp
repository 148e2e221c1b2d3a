// What a progress chat sees while its turn runs, built on the turn's progress record
// (channel_progress.hpp): a live status line (kept in one Telegram message edited in place), a
// heartbeat line after a quiet spell, the model's thinking in numbered segments, and a step
// summary (Done / Doing / Next). Texts are English when the runtime's snapshot says `en`, else
// Chinese. Each operation takes the source's record out of the table, works and sends without a
// lock, and puts it back; a source without a record is left alone (a step summary makes one).
// `now` is the caller's clock, so the throttles can be checked without waiting.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "ai/session/channel_progress_state.hpp"

namespace zelt::session {
struct RemoteRuntime;
}

namespace zelt::remote {

inline constexpr std::chrono::seconds kStatusThrottle{12};
inline constexpr std::chrono::seconds kHeartbeatQuiet{25};
inline constexpr std::chrono::seconds kSummaryThrottle{20};
inline constexpr std::size_t kThinkingSegmentChars = 3000;
// A full segment prefers to end after a line feed at one of these character positions.
inline constexpr std::size_t kThinkingBreakFrom = 2600;
inline constexpr std::chrono::milliseconds kThinkingSegmentPause{120};
inline constexpr std::size_t kSummaryNextLines = 12;
inline constexpr std::size_t kSummaryLineChars = 120;

// "59s", "1m00s", "62m05s".
std::string format_elapsed(std::chrono::steady_clock::duration elapsed);

// Shows `status` as "Working ({elapsed})\n{activity}" (its leading activity markers stripped),
// at most once per 12 seconds and never the same text twice in a row; the newest summary goes
// below it until one was delivered.
void update_status_line(session::RemoteRuntime& runtime, std::string_view source, std::string_view status,
                        std::chrono::steady_clock::time_point now);
// "Still working ({elapsed})…" when nothing was shown for 25 seconds.
void status_heartbeat(session::RemoteRuntime& runtime, std::string_view source,
                      std::chrono::steady_clock::time_point now);
// One status text on the record's channel: a Telegram edit of the status message, else a new
// message (whose id becomes the status message); a new message on WeCom and iLink.
void publish_status_message(session::RemoteRuntime& runtime, session::ProgressState& record,
                            std::string_view source, std::string_view text, std::chrono::steady_clock::time_point now);

// A reasoning delta: full 3000-character segments leave at once.
void append_thinking(session::RemoteRuntime& runtime, std::string_view source, std::string_view text,
                     std::chrono::steady_clock::time_point now);
// The end of a streaming round: the rest is sent and the numbering starts again.
void finish_thinking_round(session::RemoteRuntime& runtime, std::string_view source,
                           std::chrono::steady_clock::time_point now);
void flush_thinking(session::RemoteRuntime& runtime, session::ProgressState& record, std::string_view source,
                    bool force, std::chrono::steady_clock::time_point now);

// Builds and delivers the step summary: skipped when unchanged (by the U+001F-joined inputs) or
// within 20 seconds of the last delivered one; a failed delivery is tried again next time.
void send_step_summary(session::RemoteRuntime& runtime, std::string_view source, std::string_view done,
                       std::string_view doing, std::string_view next, std::chrono::steady_clock::time_point now);

// The status event of a turn of `source`: the status line, or for the end-of-round marker the
// end of the thinking round. Sources that are not progress chats are ignored.
void report_turn_status(session::RemoteRuntime& runtime, std::string_view source, std::string_view status,
                        std::chrono::steady_clock::time_point now);

}  // namespace zelt::remote
