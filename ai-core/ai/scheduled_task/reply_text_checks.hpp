// Whether an unattended run delivered is judged from its texts alone: the final reply, the body of
// the mail it sent, the task's prompt and the names of the tools it called. These are the fixed
// phrase lists and the tests on them: a real report, or only a promise, a progress note, a pause,
// an announcement that something was sent; a prompt that asks for mail or for news; an error that
// names the context size. Pure; any thread.
//
// Common rules: a phrase matches a text that holds it as written or whose Unicode lower-casing
// holds it (every phrase is its own lower-casing); trimming removes Unicode white space; character
// counts are Unicode scalar values; `send_email` and `web_search` count as called under their own
// or their consolidated tool name (is_call_of); the longer body of a sent mail is the one with more trimmed bytes, the
// text body winning ties.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "mail/email_bodies.hpp"

namespace zelt::scheduled_task {

// The names of the tool calls a run made, in call order, as the model wrote them.
using ToolNames = std::span<const std::string>;
// The bodies of the run's last `send_email` call, when there was one.
using SentMail = std::optional<mail::EmailBodies>;

// The phrase lists, each in the order it is tried.
extern const std::array<std::string_view, 18> kSuspensionPhrases;
extern const std::array<std::string_view, 10> kEmailDeliveryPhrases;
extern const std::array<std::string_view, 23> kDeferralPhrases;
extern const std::array<std::string_view, 17> kInProgressPhrases;
extern const std::array<std::string_view, 10> kSendingPhrases;
extern const std::array<std::string_view, 9> kSendFailurePhrases;
extern const std::array<std::string_view, 14> kSentAnnouncementPhrases;
// Six Chinese words matched as written, then two English ones in the lower-cased text.
extern const std::array<std::string_view, 8> kNewsWords;

// Whether `text` matches one of `phrases` (as written, or lower-cased once for all of them).
bool matches_phrase(std::string_view text, std::span<const std::string_view> phrases);

// `text`, already trimmed, has a "##" heading, two list lines ("- ", "* ", "• ", "· " or a digit
// with ". ", "、" or ")"), or two paragraphs of 41 characters or more.
bool has_report_structure(std::string_view text);
// Empty, or a short text (under 280 characters) that only says a mail went out, or one under 600
// that only names what the mail contained; never a text with report structure.
bool is_sent_announcement_only(std::string_view text);
// A promise to deliver later (a deferral phrase), or a progress note.
bool is_deferral_reply(std::string_view text);
bool is_in_progress_reply(std::string_view text);
bool is_suspension_reply(std::string_view text);
// Not empty, not an announcement, deferral or progress note, and either structured or 280
// characters long.
bool is_substantive_reply(std::string_view text);
bool mentions_email_delivery(std::string_view text);
bool mentions_sending(std::string_view text);
bool reports_send_failure(std::string_view text);
bool is_news_prompt(std::string_view text);
// The longer body carries no real report: empty, an announcement, under 280 characters, a
// deferral or progress note, or a short unstructured text (at most 499 characters) about news.
bool is_inadequate_email_body(const mail::EmailBodies& mail);
// The longer body of the sent mail when `send_email` was called and that body is substantive;
// the reply otherwise.
std::string pick_deliverable_text(std::string_view reply, ToolNames tools, const SentMail& sent);
bool sent_email_is_substantive(ToolNames tools, const SentMail& sent);
bool email_required_but_not_sent(std::string_view prompt, ToolNames tools);
// The reply pauses without reporting a send failure, while a mail the prompt asks for is unsent.
bool suspended_without_delivery(std::string_view reply, std::string_view prompt, ToolNames tools);
// The error text of a failed model call names a context-size limit.
bool is_context_overflow_error(std::string_view text);

// Helpers the delivery checks share with the tests above.
// Whether a call named `name` is one of `tool` ("send_email", "web_search"): its own name or a
// legacy rename of it, or the consolidated tool it belongs to (the merged "email").
bool is_call_of(std::string_view name, std::string_view tool);
// Whether a call of `tool` is among `tools`.
bool tool_called(ToolNames tools, std::string_view tool);
// How many entries are exactly "web_search".
std::size_t raw_search_count(ToolNames tools);
// The prompt asks for a report: mail delivery, or "日报", "简报" or "新闻".
bool asks_for_report(std::string_view prompt);

}  // namespace zelt::scheduled_task
