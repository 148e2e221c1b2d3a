// How the polling chat bots hand a message on: one call into the remote runtime's inbound handling
// with the configuration of the moment, which answers the reply text to send (empty: nothing).
// The bots take it as a value so that each loop can be run against any runtime. Any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace zelt::remote {

using BotInbound = std::function<std::string(std::string_view source, std::string_view text,
                                             std::optional<std::string_view> message_key)>;

// The program's: the current configuration loaded per message, `handle_remote_inbound` on the
// process's runtime, no attachments.
BotInbound process_bot_inbound();

// Sleeps `duration`, waking early when `stop` is requested; false when it was.
bool pause_unless_stopped(std::chrono::milliseconds duration, const std::stop_token& stop);

// The message workers of one bot loop: each message's turn and reply run on a thread of their own,
// so the loop goes on reading; the loop waits for those still running before it returns. Used by
// the loop's own thread only.
class BotWorkers {
 public:
  // `log_target`: where a thread that cannot be created is reported.
  explicit BotWorkers(std::string_view log_target);
  BotWorkers(const BotWorkers&) = delete;
  BotWorkers& operator=(const BotWorkers&) = delete;
  ~BotWorkers();  // wait_all()

  // Runs `work` on a new thread named `thread_name`; false (an ERROR line, nothing run) when the
  // thread cannot be created.
  bool start(std::string_view thread_name, std::function<void()> work);
  // Waits until every started worker has ended.
  void wait_all();

 private:
  struct Ended;
  std::string log_target_;
  std::shared_ptr<Ended> ended_;
  std::size_t running_ = 0;
};

}  // namespace zelt::remote
