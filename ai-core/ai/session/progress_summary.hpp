// The step summary a remote chat gets after each batch of tool calls: what was just done, what
// the agent is doing now and what comes next, from the execution plan (plan mode, while steps are
// open) or from the kind of tool that ran and the turn's facts (free mode), with the
// conversation's pending inputs appended to the next part. It goes to the chat of the current
// turn only (a terminal or IDE turn sends nothing) and changes no session state. Driver thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelt::session {

struct Session;

// The three parts of one step summary.
struct ProgressSummary {
  std::string done;
  std::string doing;
  std::string next;
  bool operator==(const ProgressSummary&) const = default;
};

// The summary after a batch: `summary` is the batch's one-line action descriptions joined by "；"
// (its first back-quoted span is the batch's target), `tool` the tool the caller chose for it;
// either may be absent. The next part has the pending inputs appended (append_pending_inputs).
ProgressSummary progress_summary_from_tool(const Session& session, const std::optional<std::string>& summary,
                                           const std::optional<std::string>& tool);

// `next` followed by the conversation's pending inputs as "- [ ] {label}：{text}" lines (each line
// once): the pending entries of its shadow inbox (the conversation id, else the agent id; at most
// six; labels "排队任务", "待插入指令", "待补充上下文" by kind), then the session's queued
// steering. A single-line `next` is itself made a "- [ ] " line when lines follow; unchanged
// without them.
std::string append_pending_inputs(const Session& session, std::string next);

// Computes the summary and sends it to the current turn's progress source, else to the remote
// source the session remembers for its turn; with neither nothing is sent. Delivered by the
// remote channels' summary sender (RemoteRuntime::summary_sender), which formats the parts with
// their headings; nothing when no sender is installed.
void update_progress_from_tool(Session& session, const std::optional<std::string>& summary,
                               const std::optional<std::string>& tool);

}  // namespace zelt::session
