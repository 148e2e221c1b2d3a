#include "ai/terminal/system_notices.hpp"

#include <fmt/format.h>

#include "ai/slash/slash_executor.hpp"

namespace zelt::terminal {

SystemNotices::SystemNotices(const session::Session& session) {
  for (const auto& message : session.ui_messages())
    if (message.role == chat::UiRole::System) shown_.insert(message.msg_id);
}

std::vector<std::string> SystemNotices::take_new(const session::Session& session) {
  std::vector<std::string> texts;
  for (const auto& message : session.ui_messages())
    if (message.role == chat::UiRole::System && shown_.insert(message.msg_id).second)
      texts.push_back(slash::without_channel_markup(message.text));
  return texts;
}

void SystemNotices::print_new(const session::Session& session, const TerminalIo& io) {
  for (const auto& text : take_new(session)) io.write_err(fmt::format("\n{}\n", text));
}

}  // namespace zelt::terminal
