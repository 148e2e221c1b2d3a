// The checks a sub-agent's tool call passes before it runs, and the marks its result leaves: the
// role, deny, repeat and budget checks with the bookkeeping of fingerprints and counters, the
// new-information mark of a result and the one-time phase reminder. The round's handling of a
// reply applies them call by call on the session's thread; nothing here runs a tool.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "ai/config/delegation_settings.hpp"
#include "ai/session/delegation/records.hpp"

namespace zelt::delegation {

// True when some entry of `list` and `tool` have the same consolidated name (both put through
// the call canonicalisation with empty arguments).
bool tool_in_list(std::span<const std::string> list, std::string_view tool);

// What the checks decided for one call: a refusal text to answer with (the call does not run),
// or that the call goes ahead (it has been counted) and whether it may run without the user.
struct CallRefused {
  std::string text;
};
struct CallAdmitted {
  bool automatic = false;
};
using CallCheck = std::variant<CallRefused, CallAdmitted>;

// Checks one call with parsed arguments in this order: the role's tools ("org 角色 `{}` 不允许工具
// `{}`；…"), the sub-agent deny policy ("工具 `{}` 对子 Agent 不可用（deny 清单）"), a repeat of a
// remembered fingerprint ("⚠️ 工具 `{}` 已用相同参数调用过，已跳过。"); then remembers the
// fingerprint and checks the call budget ("⚠️ 已达到工具调用上限，请基于已有信息直接回答。"). An
// admitted call adds 1 to `total_tool_calls` and, by the counting rule, to `read_only_calls`.
CallCheck check_subagent_call(ActiveDelegation& delegation, std::string_view tool, const nlohmann::json& arguments,
                              std::string_view fingerprint, const config::DelegationSettings& delegation_settings,
                              bool auto_write_tools);

// Marks a result as new information: a trimmed, non-empty text without "已跳过（" and "工具执行失败"
// whose SHA-256 digest the tracker has not seen adds 1 to the new-result count. Gives whether it
// did.
bool mark_new_information(ProgressTracker& tracker, std::string_view result_text);

// The phase reminder, once per delegation: when none was sent, the budget is not 0 and the
// read-only calls exceed it, sets `phase_guard_sent` and gives the note to append to the result.
std::optional<std::string> take_phase_reminder(ActiveDelegation& delegation, bool english);

}  // namespace zelt::delegation
