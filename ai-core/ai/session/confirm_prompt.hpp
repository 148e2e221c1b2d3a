// The confirmation message of tool calls that wait for the user, and the grammar of the answers
// typed back in every text channel (web console, remote chats, terminal, inbound listener): the
// numbered list of waiting calls, the reply legend, the layouts after an answer, whether a text
// is an answer and which choice it makes. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ai/session/session_parts.hpp"

namespace zelt::session {

// The seven choices of an answer, by number.
enum class ConfirmReply : std::uint8_t {
  Allow = 1,      // the first waiting call
  Reject = 2,     // the first waiting call
  AllowAll = 3,
  RejectAll = 4,
  TrustTool = 5,  // trust the first call's tool, then allow that call
  Abort = 6,      // stop the batch; no waiting call runs
  TrustAll = 7,   // trust the tool of every waiting call, then allow them all
};

// The reply legend: two lines, no line feed at the end. The terminal, the confirmation wait and
// the confirmation resolver all show this one text.
inline constexpr std::string_view kConfirmLegendZh =
    "回复：1 允许 · 2 拒绝 · 3 全允许 · 4 全拒绝 · 5 信任本工具 · 6 中断 · 7 全部信任\n"
    "5/7 的免确认只覆盖低风险工具（L0–L2），L3 命令仍逐次确认；也可直接说「可以 / 不要」。";
inline constexpr std::string_view kConfirmLegendEn =
    "Reply: 1 allow · 2 reject · 3 allow all · 4 reject all · 5 trust this tool · 6 abort · 7 trust all\n"
    "5/7 skip confirmation for low-risk tools (L0–L2) only; L3 commands still ask. Plain \"ok\" / \"no\" also works.";
std::string_view confirm_legend(bool english);

// The list part of the confirmation message for `calls` in waiting order, numbered from 1; the
// empty text for no calls.
std::string build_tool_confirm_prompt(std::span<const PendingToolCall> calls, bool english);

// The whole message a text channel sends: prompt, an empty line, the legend. Empty when the
// prompt is.
std::string confirm_message(std::span<const PendingToolCall> calls, bool english);

// The first line of `text` (carriage return dropped, trimmed) cut to `n` characters with "…",
// followed by "（共 {} 行）" when the text has more than one line.
std::string preview_first_line(std::string_view text, std::size_t n);

// Whether `text` answers a confirmation (one of the fixed forms, or approve/allow/reject/trust/
// 允许/拒绝/信任 followed by one space and "all", "全部" or a number).
bool looks_like_confirm_reply(std::string_view text);

// The choice text of an answer: "1" to "6", "trust all", or the trimmed, lower-cased answer.
std::string parse_confirm_choice(std::string_view text);

// The yes ("1") or no ("2") reading of a natural-language answer; none otherwise.
std::optional<std::string> parse_confirm_reply(std::string_view text);

// What a choice text asks of the waiting calls; `item` is the call's index from 0.
struct ConfirmDecision {
  enum class Kind : std::uint8_t {
    Allow, Reject, AllowAll, RejectAll, TrustTool, Abort, TrustAll,
    AllowItem, RejectItem, TrustItem,
    NotRecognised,
  };
  Kind kind = Kind::NotRecognised;
  std::size_t item = 0;
  bool operator==(const ConfirmDecision&) const = default;
};

// The decision of choice text `choice` for `waiting` calls. An item number of 0 or above
// `waiting` is not recognised (never applied by position).
ConfirmDecision decide_confirm_choice(std::string_view choice, std::size_t waiting);

// Whether a decision allows calls (its result line is the approval one) or rejects them.
bool decision_allows(ConfirmDecision::Kind kind);
bool decision_rejects(ConfirmDecision::Kind kind);

// Layouts after an answer.
std::string confirm_nothing_waiting_text(bool english);
std::string confirm_unrecognized_text(std::string_view answer, bool english);
// `result_line` then the new prompt of the calls still waiting, their count and the legend.
std::string confirm_partial_text(std::string_view result_line, std::span<const PendingToolCall> remaining,
                                 bool english);
// The result line, or the "processed" text when it is empty.
std::string confirm_all_decided_text(std::string_view result_line, bool english);
// A rejecting answer after a declined permission request: the kept notice, else the fixed text.
std::string confirm_declined_text(const std::optional<std::string>& decline_notice, bool english);
// The result lines; empty when `names` is empty.
std::string approved_result_line(std::span<const std::string> names, bool english);
std::string declined_result_line(std::span<const std::string> names, bool english);
// The prompt shown again when a new message arrives while calls wait (Chinese only), with the
// caller's notice when it has one.
std::string confirm_reprompt_text(std::span<const PendingToolCall> calls, bool english,
                                  const std::optional<std::string>& notice);

// At most five distinct names (first occurrences, in order) joined by "」「", then "」等 {} 项"
// with the distinct count when there were more. The caller adds the outer 「 and 」.
std::string summarize_names(std::span<const std::string> names);
// The same list: the terminal and the remote channels name it so.
inline std::string join_tool_names(std::span<const std::string> names) { return summarize_names(names); }

// The note a steering message becomes while a task runs: "/steer" or "/纠偏" dropped, trimmed,
// between the fixed header and footer.
std::string wrap_steering_note(std::string_view message);

}  // namespace zelt::session
