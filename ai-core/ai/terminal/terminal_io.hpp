// The console as the terminal chat sees it: one line read from the user, text written to standard
// output (the conversation) or to the error stream (progress, prompts, errors). Each write is one
// write followed by a flush, so a streamed reply appears as it arrives. Tests give their own.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zelt::terminal {

struct TerminalIo {
  // The next line without its line break; nothing at end of input or on a read error.
  std::function<std::optional<std::string>()> read_line;
  // Writes and flushes; may be called from any thread, each call is written whole.
  std::function<void(std::string_view)> write_out;
  std::function<void(std::string_view)> write_err;
};

// The process's standard input, output and error stream.
TerminalIo standard_terminal_io();

}  // namespace zelt::terminal
