#include "ai/terminal/system_notices.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "ai/session/session.hpp"
#include "ai/session/steering_state.hpp"
#include "ai/slash/slash_executor.hpp"

namespace zelt::terminal {

namespace {

// The session's notes, and the echo of a steering text it took in: the line chat prints no user
// bubbles, so the echo is the one sign there that the steering reached the turn.
bool shown_in_terminal(const chat::UiMessage& message) {
  return message.role == chat::UiRole::System ||
         (message.role == chat::UiRole::User && message.text.starts_with(session::kSteeringEchoPrefix));
}

}  // namespace

SystemNotices::SystemNotices(const session::Session& session) {
  for (const auto& message : session.ui_messages())
    if (shown_in_terminal(message)) shown_.insert(message.msg_id);
}

std::vector<std::string> SystemNotices::take_new(const session::Session& session) {
  std::vector<std::string> texts;
  for (const auto& message : session.ui_messages())
    if (shown_in_terminal(message) && shown_.insert(message.msg_id).second)
      texts.push_back(slash::without_channel_markup(message.text));
  return texts;
}

void SystemNotices::print_new(const session::Session& session, const TerminalIo& io, std::vector<std::string> told) {
  for (const auto& text : take_new(session)) {
    if (const auto same = std::find(told.begin(), told.end(), text); same != told.end()) {
      told.erase(same);
      continue;
    }
    io.write_err(fmt::format("\n{}\n", text));
  }
}

}  // namespace zelt::terminal
