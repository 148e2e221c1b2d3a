// The work a tool batch leaves for after it, done once the batch is over: queued notes, tool
// screenshots, deferred user texts and the resumption after a granted permission, in that order
// (run_post_batch_injections). A user message never follows an assistant message with tool calls
// before every one of those calls has its tool message. Driver thread.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "ai/chat/chat_message.hpp"

namespace zelt::session {

struct Session;

inline constexpr std::string_view kTaskContextResetNote =
    "【任务上下文已重置】请仅基于最新用户指令继续，勿引用已清空任务或更早对话。";
inline constexpr std::string_view kTaskContextResetUiText = "🗑 任务面板已清空，执行上下文已重置。请仅处理当前指令。";
inline constexpr std::string_view kPermissionResumedUiText = "✅ 权限已授予，已在当前话题继续";

// The pending system notes, in order, as user messages. While a tool confirmation is pending
// they join the deferred user texts instead, so that no user message lands inside the batch.
void flush_queued_injections(Session& session);

// The pending screenshots as one user message of their images, built with the vision decision
// of the active profile; unreadable ones are logged and skipped. Waits like the notes above.
void inject_tool_screenshots(Session& session);

// True while a user message may not be appended: a tool confirmation is pending, or the last
// assistant message has tool calls not all answered by the tool messages after it.
bool must_defer_user_text(std::span<const chat::ChatMessage> messages, std::size_t pending_confirmations);

// Delivers `text` as a user message now (after the texts deferred before it), or defers it while
// must_defer_user_text holds. A blank text is dropped.
void inject_or_defer_user_text(Session& session, std::string_view text);

// The deferred texts, in order, as user messages, once nothing holds them back.
void flush_deferred_injections(Session& session);

// At the end of the outermost batch with nothing pending: continues the request a granted
// permission had stopped, starts a requested new topic, and resets the task context when asked.
void resume_after_permission_grant(Session& session);

// Clears the task board of the conversation, the plan and counters, the repetition memory and
// delegations, cuts the conversation to the latest exchange, sets the context note, tells the
// user and saves the conversation.
void reset_task_context(Session& session);

// The four operations above in their order.
void run_post_batch_injections(Session& session);

}  // namespace zelt::session
