// The commands both terminal front ends answer themselves ("/exit", "/sessions", "/stream",
// "/planmode", "/project", "/delete"); every other "/" line goes to the slash command grammar and
// executor that all chat front ends share. Session's thread.
#pragma once

#include <string>
#include <string_view>
#include <variant>

namespace zelt::session {
struct Session;
}

namespace zelt::terminal {

struct TerminalLineOutcome {
  struct Exit {
    bool operator==(const Exit&) const = default;
  };
  struct Reply {
    std::string text;
    bool operator==(const Reply&) const = default;
  };
  struct Ignore {
    bool operator==(const Ignore&) const = default;
  };
  std::variant<Exit, Reply, Ignore> value;
  bool operator==(const TerminalLineOutcome&) const = default;
};

// Answers the trimmed `line` (see above); a line that does not begin with "/" is Ignore. The
// switches change the session's configuration and save only the changed key into the global
// configuration file (a failed save is not reported; the setting holds for the session).
TerminalLineOutcome handle_terminal_line(std::string_view line, session::Session& session);

}  // namespace zelt::terminal
