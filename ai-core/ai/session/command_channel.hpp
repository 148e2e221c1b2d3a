// The command channel of a session driver. Owners hold `CommandSender`s; when the last of them is
// gone the channel closes, so that a driver whose owners have all let go stops. The driver reads
// through the `CommandReceiver`, whose mutex the idle loop and a running turn's command waits
// share, and re-sends deferred commands through its own sender, which keeps nothing open.
#pragma once

#include <memory>
#include <mutex>

#include "ai/session/session_command.hpp"
#include "base/channel.hpp"
#include "base/error.hpp"

namespace zelt::session {

using CommandChannel = base::Channel<SessionCommand>;

// The text of a send to a driver that has ended.
inline constexpr std::string_view kDriverExited = "driver 线程已退出";

// An owner's sending end. Copies share one registration; the channel closes when the last copy
// of every owner-side sender is destroyed. Any thread.
class CommandSender {
 public:
  CommandSender() = default;
  explicit CommandSender(std::shared_ptr<CommandChannel> channel);

  // Sends `command`; the error kDriverExited when the driver's receiving end is gone (the command
  // is dropped). Never blocks.
  Result<void> send(SessionCommand command) const;
  bool valid() const { return static_cast<bool>(registration_); }

 private:
  struct Registration;
  std::shared_ptr<Registration> registration_;
};

// The driver's own sending end: does not keep the channel open.
class DriverCommandSender {
 public:
  explicit DriverCommandSender(std::shared_ptr<CommandChannel> channel) : channel_(std::move(channel)) {}
  Result<void> send(SessionCommand command) const;

 private:
  std::shared_ptr<CommandChannel> channel_;
};

// The receiving end behind the mutex that every command wait of the driver takes.
struct CommandReceiver {
  std::mutex mu;
  std::shared_ptr<CommandChannel> channel;
};

}  // namespace zelt::session
