// The force-reply marker: a reply that asks the chat user to answer it directly (a slash
// command's prompt for a topic title or search keywords) begins with "<!--tg:force_reply-->". The
// chat message handlers remove it before they send; on Telegram its flag turns on the message's
// force-reply field. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace zelt::remote {

// The 21-byte marker, compared only at the very start of a reply.
inline constexpr std::string_view kForceReplyMarker = "<!--tg:force_reply-->";

struct ForceReplyText {
  std::string text;          // the reply without the marker
  bool force_reply = false;  // whether the reply began with the marker
  bool operator==(const ForceReplyText&) const = default;
};

// The rest after the marker and true when `text` begins with it byte for byte; otherwise a copy
// of the whole text and false (a marker further inside stays where it is).
ForceReplyText strip_force_reply_marker(std::string_view text);

}  // namespace zelt::remote
