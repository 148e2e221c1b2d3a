// The answer a user sees after typing a reply to a confirmation prompt: the reply applied to the
// parked calls (reply grammar and actions of confirm_reply.hpp), then what it did: the approved
// or declined tools, the pause after a rejection, or the prompt of the calls still waiting.
// Driver thread.
#pragma once

#include <string>
#include <string_view>

namespace zelt::session {

struct Session;

// Applies `text` and gives the text for the user in the session's language.
std::string resolve_confirm_reply_text(Session& session, std::string_view text);

}  // namespace zelt::session
