#include "ai/session/command_channel.hpp"

#include <utility>

namespace zelt::session {

struct CommandSender::Registration {
  std::shared_ptr<CommandChannel> channel;
  ~Registration() {
    if (channel) channel->close();
  }
};

CommandSender::CommandSender(std::shared_ptr<CommandChannel> channel)
    : registration_(std::make_shared<Registration>()) {
  registration_->channel = std::move(channel);
}

Result<void> CommandSender::send(SessionCommand command) const {
  if (!registration_ || !registration_->channel->send(std::move(command)))
    return std::unexpected(Error(std::string(kDriverExited)));
  return {};
}

Result<void> DriverCommandSender::send(SessionCommand command) const {
  if (!channel_->send(std::move(command))) return std::unexpected(Error(std::string(kDriverExited)));
  return {};
}

}  // namespace zelt::session
