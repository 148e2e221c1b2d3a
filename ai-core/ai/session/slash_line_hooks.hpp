// Where the session loop meets the slash commands, which sit above the session library: the
// handling of a user line before it may become a turn, and the step that shows a command's reply
// in the conversation. Installed once at start-up by the program; the built-in services of a
// session use them (SessionServices::run_slash_command_text and record_slash_answer). Without an
// installation no line is a command and a reply is appended as a plain assistant message.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zelt::session {

struct Session;

struct SlashLineHooks {
  // The reply to `text` when it is handled as a command or a review answer; nothing for chat.
  std::function<std::optional<std::string>(Session&, std::string_view text)> handle_line;
  // Appends a command's reply to the session's shown history.
  std::function<void(Session&, std::string_view reply)> append_reply;
};

// Replaces the installed hooks. Call before sessions run; any thread.
void install_slash_line_hooks(SlashLineHooks hooks);
// A snapshot of the installed hooks (both empty when none were installed). Any thread.
std::shared_ptr<const SlashLineHooks> slash_line_hooks();

}  // namespace zelt::session
