// A web chat job's side of a turn that stops for the user: the job marked as waiting for the
// confirmation of the session's pending calls, the wait for the typed answer on the source's
// reply channel with a time-out, and the messages typed into the console meanwhile, handled in
// arrival order as answers, steering or interruptions. The thread of the pooled web turn, with
// the session it holds.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ai/session/remote_phase.hpp"
#include "ai/session/remote_runtime.hpp"

namespace zelt::session {
struct Session;
}

namespace zelt::remote {

// Sets the progress line of the running or waiting job of a "web:" source to `text` (none or an
// empty text clears it); other sources are ignored.
void set_source_web_job_progress(std::string_view source, std::optional<std::string_view> text);

// Marks the job as waiting for `calls`, its progress "⚠️ 等待你确认工具执行…" (with the count of
// the calls that came from sub-agents when there are some) or the English form. False when the
// job is not in the table.
bool mark_job_awaiting_confirm(std::string_view job_id, std::span<const session::PendingToolCall> calls, bool english);

// Takes every message queued for the busy web `source` and handles it in arrival order (blank
// ones skipped): during a confirmation (`confirm_wait`, or calls pending) as a message during the
// confirmation, a cancellation delivering "6" to the source's channel; otherwise as steering,
// a merge into the running turn or an interruption of the pending batch. A reply text becomes
// the source's job progress and the conversation is saved. True when an abort of the waiting
// confirmation was asked for.
bool drain_web_busy_messages(session::RemoteRuntime& runtime, session::Session& session, std::string_view source,
                             bool confirm_wait);

// Waits for the answer on `receiver` (opened with session::open_channel for `source`) in slices
// of at most 250 ms, draining the busy messages between slices (an abort there delivers "6");
// `timeout_secs` 0 waits without a limit. The answer, or nothing after the time-out or when the
// channel closed; the source's channel is released either way.
std::optional<std::string> wait_remote_reply(session::RemoteRuntime& runtime, session::Session& session,
                                             std::string_view source, const session::ReplyChannel& receiver,
                                             std::uint64_t timeout_secs);

}  // namespace zelt::remote
