// The guards a delegation round applies to a sub-agent's reply: which calls count as read-only
// reconnaissance and which may run without the user, the read targets of a round's calls, the
// no-progress tracker and its texts, the counters handed to the round's counter check, and the
// decision on a final answer (a guard message that keeps the delegation going, or how it ends).
// Pure decisions over the records they get; the round applies them. Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/chat/chat_message.hpp"
#include "ai/config/agent_task_settings.hpp"
#include "ai/session/delegation/records.hpp"
#include "ai/session/tool_exec/round_guards.hpp"

namespace zelt::delegation {

// Whether a call counts towards `read_only_calls`: a reconnaissance tool by its consolidated name;
// `git` only for the actions "log" and "diff" (without a string action: only as called "git_log"
// or "git_diff").
bool counts_as_read_only_call(std::string_view tool_name, const nlohmann::json& arguments);

// Whether a call may run without the user's confirmation: with `auto_write_tools` any call; else a
// reconnaissance tool, where the merged tools that also change things are judged by the action of
// the call: `git` log/diff, `notebook` summary, `memory_admin` status or the listing sub-actions of
// manage. Every other action waits for the user.
bool runs_without_confirmation(std::string_view tool_name, const nlohmann::json& arguments, bool auto_write_tools);

// The read targets of the calls, call after call (duplicates kept): "search:{action}:{query}@{path}",
// "{tool}:{path}" for read_file, read_image_file (each non-blank string of `paths`, else the first
// string of `path`, `file_path`, `file`) and list_directory, "memory_fetch:{id}" or
// "memory_fetch:hash={hash}", and "get_diagnostics"; arguments that are not JSON count as an
// empty object. Calls that read nothing give none.
std::vector<std::string> read_targets_of_calls(std::span<const chat::ToolCall> calls);

// What the no-progress update answers.
enum class ProgressVerdict : std::uint8_t { Nothing = 0, Warn = 1, Stop = 2 };

// Updates the tracker after a round: a call with outside effects, or new results on fresh
// targets, is progress; otherwise the no-progress and repeated-read rounds grow. Stops past 5
// no-progress rounds or 3 repeated-read rounds; warns once (until the next progress) from 3
// no-progress rounds or 2 repeated-read rounds. `targets` without repeats, in order.
ProgressVerdict update_progress_tracker(ProgressTracker& tracker, bool had_side_effects,
                                        std::span<const std::string> targets);

// Starts the tracking of a delegation afresh: no digests, no targets, every count 0, not warned.
// The round calls it when it restarts an agent's tracking (a resume).
void reset_delegate_tracker(ProgressTracker& tracker);

// The stop text (the repeated-read text from 4 repeated-read rounds) and the warning message
// (the repeated-read text from 2 repeated-read rounds), in the prompt language.
std::string no_progress_stop_text(const ProgressTracker& tracker, bool english);
std::string no_progress_warning_text(const ProgressTracker& tracker, bool english);

// The limits and counters the counter check gets for a delegation: its round limit (the default
// when it has none), its call budget (at least 1), the warning mark (two thirds of the budget,
// at least 2), its rounds and the calls made since the last resume.
session::RoundLimits delegation_round_limits(const ActiveDelegation& delegation,
                                             const config::AgentTaskSettings& settings);
session::RoundCounters delegation_round_counters(const ActiveDelegation& delegation);

// The guard texts appended as the user's message.
inline constexpr std::string_view kEvidenceGuardText =
    "（系统提示：用户要求了具体操作，但你本轮没有留下完成该操作的证据（没有写文件、没有执行验证，工具调用只是读取/查询）。"
    "请**实际调用对应工具**完成操作并验证；如果经判断确实不需要改动即可回答，请明确解释原因，不要只给一句「已完成」。）";
inline constexpr std::string_view kRefusalGuardText =
    "（系统提示：你的上一条回复看起来是拒绝执行任务。如果确实存在障碍，请**具体说明**是什么障碍（缺权限、缺信息、环境不可用等），"
    "并完成你**能够完成**的部分；不要笼统拒绝。若任务本身不合理，请说明理由。）";

// A final answer that keeps the delegation going: the guard text to append as a user message
// (the round adds 1 to `tool_rounds`).
struct FinalAnswerGuard {
  std::string message;
};
// A final answer that ends the delegation.
struct FinalAnswerEnd {
  DelegationEnd end = DelegationEnd::Completed;
  std::string detail;
  std::string title;
  // Whether the answer ended it (the record is removed and the registry text set to the answer)
  // rather than a guard or an empty reply.
  bool answered = false;
};
using FinalAnswerDecision = std::variant<FinalAnswerGuard, FinalAnswerEnd>;

// Decides on a reply without tool calls. `text` is the reply's text (none: an empty reply);
// `unsettled` says whether the delegation's bound work item is still open (the round asks the
// organisation state; any failure there counts as settled).
FinalAnswerDecision judge_final_answer(const ActiveDelegation& delegation, const config::AgentTaskSettings& settings,
                                       const std::optional<std::string>& text, bool unsettled);

}  // namespace zelt::delegation
