// The full-screen chat's worker: the thread that owns the session, runs the turns and answers
// slash lines, reading commands from the interface and sending events back.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ai/terminal/terminal_chat.hpp"
#include "ai/terminal_tui/tui_state.hpp"
#include "base/channel.hpp"

namespace zelt::session {
struct Session;
}

namespace zelt::terminal_tui {

using CommandChannel = base::Channel<TuiCommand>;
using EventChannel = base::Channel<TuiEvent>;

// The worker's body: the header notice, then each Message (a slash line to the terminal's line
// commands, else a turn with its confirmations) until Quit, an Exit line or a closed channel. A
// call waits for a Confirm (y/n/a); Quit or a closed channel rejects it, and every later call of
// that turn is rejected without asking. The conversation is saved after every message and at the
// end. Runs on its own thread, which owns `session`; failed sends are ignored.
void run_tui_worker(session::Session session, std::optional<std::string> instructions,
                    terminal::TerminalChatOptions options, bool english, CommandChannel& commands,
                    EventChannel& events, terminal::TerminalServices services);

}  // namespace zelt::terminal_tui
