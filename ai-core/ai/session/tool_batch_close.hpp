// The end of a paused tool batch. While calls of a reply wait for the user, the assistant message
// that asked for them is out of the history (kept in `stashed_batch`), so that no request carries
// it half answered; these operations put it back in front of its results and keep the history
// valid for the providers: an assistant message with calls is followed by a result for each.
// Session's thread.
#pragma once

#include <string_view>

namespace zelt::session {

struct Session;

// The result a pending call gets when the user stopped the batch.
inline constexpr std::string_view kInterruptedCallText = "⏹ 已中断：用户停止了当前批次，该工具未执行。";

// Once nothing is pending: puts the stashed assistant message back before the first history
// message that is a result of one of its collected calls (the end when none is), then delivers
// what waited for the batch (delegation results, then the post-batch injections of
// tool_exec/post_batch.hpp). Nothing while calls are pending.
void commit_tool_batch_results(Session& session);

// Closes a paused batch early: drops the pending calls and decided ids, commits, and repairs the
// history (each call of the restored message without a result gets the interrupted result, then
// the repair of the session's services with "批次收尾（暂存 assistant 回插）"). Nothing when no
// assistant message is stashed.
void finish_tool_batch(Session& session);

// Gives every pending call the interrupted result, clears the pending calls and closes the batch;
// the result of a sub-agent's call goes to its delegation (SessionServices::
// handle_delegation_tool_result) after the batch is closed, then the history is repaired with the
// reason "用户中断待确认批次".
void interrupt_pending_batch(Session& session);

}  // namespace zelt::session
