// The texts through which the parent model learns about a delegation: the notice of an accepted
// delegation, the progress read from the sub-agent's own messages, the report of a paused run
// with its resume id and options, the short handoff form of a final reply, and the writing of a
// result into the parent's tool message that answers the `delegate_to_agent` call. Lengths count
// characters (Unicode scalar values); a shortened text ends with "…" where the form says so.
// Pure (deliver_to_tool_message changes only the list it is given); any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ai/chat/chat_message.hpp"
#include "ai/session/conversation_buffers.hpp"
#include "ai/session/delegation/records.hpp"

namespace zelt::delegation {

struct DelegationProgress {
  // How often each tool ran: most used first, equal counts in byte order of the name.
  std::vector<std::pair<std::string, std::uint64_t>> tool_counts;
  // Paths written through file tools, in first-seen order, each once.
  std::vector<std::string> files_written;
  // The first 160 characters of the last usable reply; empty when there is none.
  std::string last_reply;
  std::uint64_t tool_calls = 0;  // the sum of the counts
  bool operator==(const DelegationProgress&) const = default;
};

// The openings of a single delegation's acknowledgement (delegated_notice), which tells
// the parent that its sub-agent runs.
inline constexpr std::string_view kAcknowledgementOpening = "✅ 已委派给 ";
inline constexpr std::string_view kAcknowledgementOpeningEnglish = "✅ Delegated to ";

// "✅ 已委派给 {answer}。\n任务：{task}\n…" (English "✅ Delegated to {answer}.\nTask: …"): the
// task on one line, cut to 120 characters, and "\n{note}" at the end when a note is given.
std::string delegated_notice(bool english, std::string_view answer, std::string_view task,
                             std::optional<std::string_view> note = std::nullopt);

// The progress of a run, from its assistant messages: each call's function counted; the "path"
// (else "file_path") of write_file, save_document, export_document and append_project_file calls
// whose arguments parse; the last text that is not blank and does not begin with "⚠".
DelegationProgress summarize_delegation_progress(std::span<const chat::ChatMessage> messages);

// The report of a run that stopped at the round limit, near the context window or at the user's
// request (`end` is one of the three resumable ends; any other reads as StoppedByLimit): what
// was done, the resume id and the parent's options.
std::string paused_delegation_report(const DelegationProgress& progress, bool english, std::string_view resume_id,
                                     std::uint64_t rounds_used, std::uint64_t round_limit, DelegationEnd end);

// Whether `line`, without its leading white space and lower-cased, begins with "status",
// "artifacts", "verification", "blockers" or "next": the lines handoff_summary keeps.
bool is_handoff_section_line(std::string_view line);

// The short form of a final reply that goes back to the parent: its structured lines ("status",
// "artifacts", "verification", "blockers", "next") when there are at least two, else its first
// eight lines with the last line after "\n…\n" for long replies; at most about 1200 characters,
// with a note when anything was left out. Empty for a blank reply.
std::string handoff_summary(std::string_view reply, bool english);

// What a delivered result does to the acknowledgement already in the tool message: follows it, or
// (for a delegation that ended before its sub-agent's first reply, which never ran) takes its place.
enum class Acknowledgement { Keep, Replace };

// Writes `result` into the latest tool message answering `call_id`: it replaces a blank content, a
// "__DELEGATION" placeholder and, with Acknowledgement::Replace, a single delegation's
// acknowledgement; it follows any other content after "\n\n---\n\n". False when there is no call
// id or no such message.
bool deliver_to_tool_message(session::History& messages, std::optional<std::string_view> call_id,
                             std::string_view result, Acknowledgement acknowledgement = Acknowledgement::Keep);

// The words of `text` joined with one space, lower-cased: the form in which task texts are
// compared for duplicates.
std::string normalize_task_text(std::string_view text);

}  // namespace zelt::delegation
