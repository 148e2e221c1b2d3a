// How a finished delegation's result body reaches the parent agent: written into the parent's
// tool message that started the delegation, queued and retried with back-off when that message
// is not in the conversation (yet), and turned into a plain note after 7 retries or 1800 seconds.
// In the other direction, a tool result that the parent produced for a sub-agent's call (after
// the user's confirmation) is handed back to that sub-agent. Everything runs on the parent
// session's driver thread; times come from the injected wall clock (Unix seconds, 0 before 1970).
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "ai/session/delegation/reports.hpp"
#include "base/time.hpp"

namespace zelt::session {
struct Session;
}

namespace zelt::delegation {

// Back-off of a queued delivery: min(2^min(attempts, 6), 60) seconds after the failed retry that
// raised `attempts`, so 2, 4, 8, 16, 32, 60 and 60 seconds.
inline constexpr std::uint32_t kMaxDeliveryAttempts = 7;
inline constexpr std::uint64_t kDeliveryGiveUpSecs = 1800;

// Writes `body` into the parent's tool message of `parent_call_id` (INFO "已回注主 Agent tool 回复
// (call_id={}, agent={})"), in place of the acknowledgement there with Acknowledgement::Replace.
// When that fails: without a call id the body goes in as a note at once; with one it is queued
// (WARN "未找到委派父 tool 消息 call_id={}，已入队重试 (agent={})").
void deliver_delegation_result(session::Session& session, std::string_view agent_id, std::string_view agent_name,
                               const std::optional<std::string>& parent_call_id, std::string_view body,
                               const base::WallClock& clock = base::system_wall_clock(),
                               Acknowledgement acknowledgement = Acknowledgement::Keep);

// Retries the queued deliveries that are due, in queue order; an item that again finds no message
// waits for its next back-off, or becomes a note once it has failed 7 retries or is 1800 seconds
// old. When something was delivered and no delegation is active any more, the results-ready flag
// is set, and the failure flag too when a delivered body began with "❌". Gives the number
// delivered or turned into notes.
std::size_t inject_delegation_results(session::Session& session,
                                      const base::WallClock& clock = base::system_wall_clock());

// Appends the body to the parent's conversation as a user message: "（系统：Agent「{}」委派任务已
// 完成。请综合以下结果继续回答用户，勿重复委派同一任务。）\n\n{}".
void inject_delegation_note(session::Session& session, std::string_view agent_name, std::string_view body);

// Hands the parent's result of a sub-agent's tool call back to that sub-agent: found by `key` in
// the active-delegation table, else by the call id among the active delegations' messages (WARN
// "handle_delegation_tool_result: 未找到 call_id={} 对应的委派" and nothing else when none has
// it). The call's targets are recorded for the session only for a result that is not a marker
// ("__"), a failure ("❌", "工具执行失败") and whose arguments parse.
void handle_delegation_tool_result(session::Session& session, const std::optional<std::string_view>& key,
                                   std::string_view call_id, std::string_view tool, std::string_view content);

}  // namespace zelt::delegation
