// What a user message means when it arrives while a turn runs or tool calls wait for the user's
// decision: an answer to the parked calls, a steering note that leaves them parked, or a new
// instruction that drops them and is handled in their place. Driver thread, with the session it
// owns.
#pragma once

#include <string>
#include <string_view>

namespace zelt::session {

struct Session;

struct DuringConfirmAnswer {
  enum class Kind {
    // No call is parked; the caller decides what the message is.
    NothingParked,
    // The message answers the parked calls; resolve_confirm_reply applies it.
    ConfirmReply,
    // A text for the user (maybe empty); nothing else to do.
    TextReply,
    // Queued as steering; the calls stay parked.
    SteeringKept,
    // The parked calls were interrupted; the new instruction waits in queued_user_message.
    Cancelled,
  };
  Kind kind = Kind::NothingParked;
  std::string text;
  bool operator==(const DuringConfirmAnswer&) const = default;
};

// Classifies `text` against the session's parked calls. `busy` is the form of a turn's own
// command loop; otherwise the message came from a remote channel. With calls parked, in order:
// an empty text is an empty reply; a confirmation or ticket reply is one; a stop request
// interrupts the batch and the turn; a correction, an inject command or an emphatic message
// becomes steering (its steering command word removed); a substantive message (a question, or
// more than nine characters) interrupts the batch and is stashed as the new instruction; anything
// else is treated as a reply, whose resolution repeats the legend.
DuringConfirmAnswer handle_message_during_confirm(Session& session, std::string_view text, bool busy);

// The built-in answer to a user message during a turn (SessionServices::handle_message_while_busy).
std::string answer_message_while_busy(Session& session, std::string_view text);

}  // namespace zelt::session
