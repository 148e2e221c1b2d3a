// The executor of parsed slash commands: one call per command against one live session, the
// rules for commands from remote chats, and the reply text. Every chat front end runs commands
// through here; it never starts a turn.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ai/slash/slash_command.hpp"

namespace zelt::session {
struct Session;
}

namespace zelt::slash {

// The marker that asks a remote chat to open a reply box for the user's answer.
inline constexpr std::string_view kForceReplyMarker = "<!--tg:force_reply-->";

// `text` without the markup meant for remote chats (the force-reply marker), for front ends that
// show the text as it is (the terminal).
std::string without_channel_markup(std::string_view text);

// Carries out `command` against `session` (borrowed exclusively for the call, on the thread that
// owns it) and answers the reply text; failures are reply texts too. `remote_source` is the key
// of the remote chat that sent the command, absent for local callers. Commands that change the
// permission mode, grants, installed code or local history are refused from remote chats before
// anything is read or written. A command typed without its argument is answered with a request,
// and a non-empty remote source is remembered in the pending-argument store.
std::string run_slash_command(session::Session& session, SlashCommand command,
                              std::optional<std::string_view> remote_source);

// The command word a reply names for `command` ("/search", "/compact"), with its slash.
std::string_view slash_command_word(const SlashCommand& command);

}  // namespace zelt::slash
