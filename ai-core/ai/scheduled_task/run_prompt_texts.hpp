// What an unattended run tells the model besides the task's own prompt: the preamble added to the
// instructions when the run starts (the moment of the run, no waiting for a user, and for news
// tasks the write-then-mail order and the search cap), and the continuation sent as the next user
// turn each time a final reply did not deliver, escalating as the continuations run out. Each in
// Chinese or English; the digest path is the task's own. Pure but for the digest file's look-up.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "ai/scheduled_task/delivery_verdict.hpp"
#include "ai/tasks/unattended_instruction.hpp"
#include "ai/session/prompt_time.hpp"

namespace zelt::scheduled_task {

// The fixed texts, with the default digest path where they name one.
using tasks::kUnattendedInstructionZh;
using tasks::kUnattendedInstructionEn;
extern const std::string_view kNewsBlockZh, kNewsBlockEn;
extern const std::string_view kLastChanceZh, kLastChanceEn;
extern const std::string_view kSendNowZh, kSendNowEn;
extern const std::string_view kDeliverNowZh, kDeliverNowEn;
extern const std::string_view kNewsDigestZh, kNewsDigestEn;
extern const std::string_view kNoSuspensionZh, kNoSuspensionEn;

// The run-time line of `start`, the year warning and the unattended instruction, then for a news
// prompt the news block with the task's digest path, the search cap and the year of `start`, then
// a line feed.
std::string unattended_run_preamble(const session::LocalDateTime& start, std::string_view prompt, bool english);

// The next continuation's text, the first case that holds: continuation 18 or later the last
// chance; the digest written but not mailed, send now; deliver_now_due, deliver now; a failed news
// digest, the news digest; a suspension, no suspension; a deferral or a reply that needs more,
// the wait claim; else the plain continuation. `continuation` counts from 1.
std::string continuation_prompt(std::string_view reply, std::string_view prompt, ToolNames tools,
                                const SentMail& sent, const Messages& messages, std::size_t continuation,
                                const std::optional<std::filesystem::path>& project_root, bool english);

// `text` with every ".zelt-agent/digest.md" replaced by the digest path of `prompt`.
std::string substitute_digest_path(std::string_view text, std::string_view prompt);

}  // namespace zelt::scheduled_task
