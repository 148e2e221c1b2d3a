// The delivery contract of an unattended run, as decisions on its evidence: the final reply, the
// task's prompt, the tools called, the last mail's bodies, the conversation and the project root.
// A prompt that asks for a report or a mail must end with a substantive text or mail, a news
// prompt with a digest whose sources pass the check; a reply that only promises, pauses or
// announces is no delivery. A prompt that forbids sending under a condition whose marker showed up
// is exempt. Any thread; only digest_already_written and last_sent_email_body touch files (they
// read).
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/chat/chat_message.hpp"
#include "ai/scheduled_task/reply_text_checks.hpp"

namespace zelt::scheduled_task {

// The conversation of the run's session, oldest first (the session's history).
using Messages = std::vector<chat::ChatMessage>;

// The no-send phrases a prompt forbids sending with, in the order they are tried.
extern const std::array<std::string_view, 7> kNoSendPhrases;

// The prompt forbids sending ("禁止重发", "do not send" …) and one of its marker keys (runs of
// "A"-"Z", "0"-"9" and "_", 6 bytes or more, holding "_") is in the reply or in a tool result.
bool no_send_condition_met(std::string_view prompt, std::string_view reply, const Messages& messages);

// The bodies of the newest `send_email` call, its body files read against `project_root`: none
// when the newest assistant message met on the way back has no tool calls, or the call's
// arguments or files cannot be read.
SentMail last_sent_email_body(const Messages& messages, const std::optional<std::filesystem::path>& project_root);

// The default digest file is under the project root, or a `write_file` call wrote a path ending
// in "digest.md" or holding ".zelt-agent/digest".
bool digest_already_written(const std::optional<std::filesystem::path>& project_root, const Messages& messages);

// Once the run has ended: the reason it did not deliver, or none.
std::optional<std::string> task_delivery_verdict(std::string_view reply, std::string_view prompt, ToolNames tools,
                                                 const SentMail& sent, const Messages& messages);

// Whether the reply asks for one more turn by the text rules alone.
bool reply_needs_continuation(std::string_view reply, std::string_view prompt, ToolNames tools, const SentMail& sent);

// The test of every final reply before the run accepts it: not for an exempt prompt; yes when the
// news digest has a problem; else reply_needs_continuation.
bool needs_delivery_continuation(std::string_view reply, std::string_view prompt, ToolNames tools,
                                 const SentMail& sent, const Messages& messages);

// news_digest_problem with the search URLs of the conversation finds something.
bool news_digest_failed(std::string_view reply, std::string_view prompt, ToolNames tools, const SentMail& sent,
                        const Messages& messages);

// Whether the next continuation orders the model to stop researching and deliver at once: only
// for a mail prompt whose mail is not sent yet, when the digest is written, a news prompt has six
// searches or more, or `continuation` (counted from 1) reached 10.
bool deliver_now_due(std::string_view prompt, ToolNames tools, std::size_t continuation,
                     const std::optional<std::filesystem::path>& project_root, const Messages& messages);

}  // namespace zelt::scheduled_task
