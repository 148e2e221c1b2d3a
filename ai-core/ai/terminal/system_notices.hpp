// The session's own notes to the user while a turn runs (the request for consent to delegate, the
// warning before a destructive call, plan milestones, …): system messages of the UI list that
// the other front ends show as bubbles, and the echo of a steering text the session took in. The
// terminal chat has no bubbles, so it prints each one
// that joined the list since it last looked, once, on the error stream: standard output carries
// only the reply, so that it can be redirected on its own. Session thread.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "ai/terminal/terminal_io.hpp"

namespace zelt::session {
struct Session;
}

namespace zelt::terminal {

class SystemNotices {
 public:
  // Every system message already in the session's UI list counts as shown.
  explicit SystemNotices(const session::Session& session);

  // The texts of the system messages not shown yet, in list order, without markup meant for
  // remote chats; each now counts as shown.
  std::vector<std::string> take_new(const session::Session& session);

  // Writes each new one to the error stream as "\n{text}\n", so that it stands apart from the
  // prompt or the streamed text before it. A note whose text is one of `told` (status lines the
  // turn's sink wrote already; each matches one note) counts as shown without a second line.
  void print_new(const session::Session& session, const TerminalIo& io, std::vector<std::string> told = {});

 private:
  std::unordered_set<std::string> shown_;
};

}  // namespace zelt::terminal
