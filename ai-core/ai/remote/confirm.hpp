// The remote side of a turn's stops for the user: the abort words of chats, the watchdog prompt a
// source's turn waits on and its text for a chat, the fixed notices (confirmation time-out,
// shortened previews). The reader of callback XML element texts is wechat.hpp's. Pure or
// read-only; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ai/config/ai_config.hpp"
#include "ai/session/pending_confirm.hpp"
#include "ai/session/remote_runtime.hpp"

namespace zelt::remote {

// Exactly one of "abort", "/abort", "cancel", "/cancel", "中断", "中止", "停止", "取消任务",
// "停止任务" after trimming and lower-casing; nothing around it.
bool is_abort_command(std::string_view text);

// A copy of the watchdog prompt the source's registered turn waits on, or nothing.
std::optional<session::PendingConfirm> pending_watchdog_prompt(const session::RemoteRuntime& runtime,
                                                               std::string_view source);

// The chat text of a watchdog prompt: "⏳ 工具 `{}` 已运行 {} 秒仍在执行。回复 1 = 继续等待；回复 2 =
// 中止本轮。{}" or its English form, with the write note for a tool that writes.
std::string watchdog_prompt_text(const session::PendingConfirm& prompt, bool english);

// The notice after a confirmation wait ended without an answer: the channel-closed text for a
// time-out of 0, the seconds form below 3600, the hours form (rounded down) from 3600 on; the
// language of `config`.
std::string confirm_timeout_notice(const config::AiConfig& config);

// The text when it has at most 48 characters, else its first 48 characters and "…".
std::string truncate_for_notice(std::string_view text);

}  // namespace zelt::remote
