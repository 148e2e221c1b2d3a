#include "ai/session/session_shells.hpp"

#include <string>
#include <vector>

#include "ai/session/session.hpp"
#include "ai/shell/background_shell.hpp"

namespace zelt::session {
namespace {

constexpr std::chrono::milliseconds kStopPoll{20};

}  // namespace

std::size_t cancel_session_shells(const Session& session) {
  if (session.session_id.empty()) return 0;
  return shell::cancel_session_background_shells(session.session_id);
}

void end_session_shells(const Session& session, std::chrono::milliseconds limit) {
  if (session.session_id.empty()) return;
  std::vector<std::string> running;
  for (const auto& shell : shell::list_background_shells())
    if (shell.running() && shell.session_id == session.session_id) running.push_back(shell.id);
  if (running.empty() || cancel_session_shells(session) == 0) return;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (const auto& id : running) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    (void)shell::wait_background_shell(id, left, kStopPoll);
  }
}

}  // namespace zelt::session
