// The busy queue of remote chats: a message that arrives while its source's turn runs is not
// answered by a second turn but filed in the durable inbox, from which the running turn takes it
// at its next step or after the turn; the chat gets a one-line notice. Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ai/session/remote_runtime.hpp"

namespace zelt::remote {

// The notice when no durable inbox is installed or it refused the message.
inline constexpr std::string_view kBusyQueueUnavailable = "⚠️ 消息未入队（存储不可用），请稍后重试";
// The answer to the undo command when no queued message of the source has a correction to undo.
inline constexpr std::string_view kNothingToUndo = "没有可撤销的更正（可能已被执行或已撤销）";

// Files `text` for the busy `source` and gives the chat's notice (empty for an empty text):
// the undo command answered first; then the text classified (inject, interrupt, steer, plain),
// an interrupting text cancelling the source's turn when it waits for the user; then put into the
// source's inbox as the session's inbound messages are (enqueue_inbound_message: a plain message
// may be merged as a correction of the one queued before it). The notice: queued ("⚡「{}」已插队
// 打断，当前步骤结束后立即注入" when the turn was aborted, else "📋「{}」已在任务队列中，当前任务/工具轮次
// 后继续", with the 48-character preview), corrected ("✏️ 已按更正修改排队中的消息（{change}）；发送
// /undo-correction 可撤销") or kBusyQueueUnavailable. `message_key` (trimmed, when not blank) makes
// the idempotency key "{source}:{key}": a second delivery is not queued again but still gets the
// queued notice.
std::string enqueue_busy_message(session::RemoteRuntime& runtime, std::string_view source, std::string_view text,
                                 std::optional<std::string_view> message_key);

// The undo command ("/undo-corr" or "/undo-correction", trimmed): undoes the last correction of
// the source's queued messages (undo_latest_inbox_correction) and answers "↩️ 已撤销最近一次更正，排队
// 消息恢复为「{preview}」", or kNothingToUndo. Nothing for any other text.
std::optional<std::string> handle_undo_correction(std::string_view source, std::string_view text);

}  // namespace zelt::remote
