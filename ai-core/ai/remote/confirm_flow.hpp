// A chat user's typed answer to the tool calls a session holds for confirmation: the digits 1 to
// 7 of the confirmation prompt, English and Chinese verbs with an optional 1-based index or
// "all"/"全部", the abort words, the trust words (which also trust the tool for later calls of
// this session, when `remote_tool_trust_after_approvals` is above 0) and approval-ticket
// commands. Runs on the thread that owns the session.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "ai/remote/confirm_services.hpp"

namespace zelt::session {
struct Session;
}

namespace zelt::remote {

// Reads `text` against the session's parked calls and acts on it through `services`; true when the
// text was recognised and acted on. False, with nothing changed, for no parked call, an empty or
// unrecognised text and an index of 0 or above the number of parked calls. A reply that runs one
// call answers what run_pending_call answers, "reject all" whether every rejection succeeded;
// the other replies answer true once their operations were asked for, a failed operation being
// logged at WARN under "ai.remote" (a ticket approval under "ai.ticket" as "票据批准失败: {error}").
bool apply_remote_confirm_reply(session::Session& session, std::string_view text, ConfirmReplyServices& services);
// The same through the process-wide services.
bool apply_remote_confirm_reply(session::Session& session, std::string_view text);

// Runs parked call `index` as a decided call under decided_call_context(session). True when it
// ran, or when it failed and no parked call remains; false otherwise and for an index past the end.
// A failure is logged at WARN under "ai.remote".
bool run_pending_call(session::Session& session, std::size_t index, ConfirmReplyServices& services);
bool run_pending_call(session::Session& session, std::size_t index);

// The ticket id of "/ticket approve ID", "/ticket ID", "ticket approve ID" or "票据 ID" (the
// first prefix that matches the trimmed text, the id trimmed); nothing for no prefix or an empty id.
std::optional<std::string> parse_ticket_command(std::string_view text);

// Makes this grammar the session's typed-reply resolver (session::install_confirm_reply_services):
// a choice of the confirmation prompt, an item form or a ticket approval is applied through the
// process-wide services; a ticket rejection rejects the parked call of that ticket. Call once at
// start-up, before any session runs.
void install_session_confirm_replies();

}  // namespace zelt::remote
