// The entry points through which chat front ends hand a typed line to the slash commands: the
// parse with nearest-command correction, the whole slash handling of a session line (plan review
// answers, delegation authorisation answers, commands, corrected commands; anything else is
// chat), the step that shows a command's reply in the session's history, the welcome-command test
// of the remote bots and the completion of a command whose argument a remote user was asked for.
// None of them reports an error.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ai/slash/slash_catalogue.hpp"
#include "ai/slash/slash_command.hpp"

namespace zelt::session {
struct Session;
}

namespace zelt::slash {

struct CorrectedParse {
  std::optional<SlashCommand> command;
  // The word as typed and the suggested command, both with their slash.
  std::optional<std::pair<std::string, std::string>> correction;
};

// The command `text` is; when it is none, the command of its corrected line with the correction.
// Pure.
CorrectedParse parse_slash_with_correction(std::string_view text);

// The reply when the session handles `text` itself, or nothing when it becomes a chat turn. A
// plan waiting for review takes approval and rejection phrases first, then a pending delegation
// authorisation its answers; a corrected command's reply begins with the correction notice and a
// line feed. The thread that owns the session.
std::optional<std::string> handle_session_slash_line(session::Session& session, std::string_view text);

// Appends `reply` to the session's shown history as an assistant message with a new version-7 id;
// readers holding the old list keep it unchanged. The thread that owns the session.
void append_slash_reply(session::Session& session, std::string_view reply);

// Whether `text` is the welcome command: "/start" (a bot mention after it included) or "开始".
bool is_start_command(std::string_view text);

// For a remote `source` that owes a command argument: (true, line) when `text` completes the
// command as `line`; (false, "已取消。") when it cancels; (false, nothing) when nothing is owed or
// `text` is itself a command (which then replaces the one that waited). Any thread.
std::pair<bool, std::optional<std::string>> answer_pending_argument(std::string_view source, std::string_view text);

// Routes the session loop's slash line handling and reply step to the two above; called once at
// start-up.
void install_session_slash_handling();

}  // namespace zelt::slash
