// The full-screen chat (`zelt-agent ai --tui`): the interface thread draws the transcript, the
// input area and the footer with ncursesw and reads the keyboard; the worker thread
// (tui_worker.hpp) owns the session. They share only two channels.
#pragma once

#include <optional>
#include <string>

#include "ai/terminal/terminal_chat.hpp"
#include "ai/terminal_tui/text_area.hpp"
#include "ai/terminal_tui/tui_state.hpp"
#include "base/error.hpp"

namespace zelt::session {
struct Session;
}

namespace zelt::terminal_tui {

// Takes over `session` (moved to the worker) and runs the interface until Ctrl+Q, the worker's
// end, or an error of the terminal. Raw mode, the alternate screen and modified-key reporting
// are switched back on every path. Gives the error text of the terminal on failure. Command's
// thread.
Result<void> run_terminal_ui(session::Session& session, const std::optional<std::string>& instructions,
                             const terminal::TerminalChatOptions& options, terminal::TerminalServices services = {});

// Draws one frame of `state` and `input` on the current ncurses screen of `rows` × `cols`;
// clears `follow` and fixes `scroll` at the end when it was set.
void render_terminal_ui(TuiState& state, const TextArea& input, int rows, int cols);

// The scroll offset the transcript is drawn from: with `follow` the largest offset (stored in
// `scroll`), else the smaller of `scroll` and the largest. `follow` is cleared.
std::size_t transcript_offset(TuiState& state, std::size_t row_count, std::size_t inner_height);

// The context the terminal chat runs with when the full-screen interface is built in.
terminal::TerminalContext terminal_context_with_tui();

}  // namespace zelt::terminal_tui
