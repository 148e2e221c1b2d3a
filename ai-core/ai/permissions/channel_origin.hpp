// The remote channel a turn serves: the chat source whose inbound message the calling thread is
// handling, and whether it is handling one at all. Both are kept per thread, so that two chats'
// messages handled at once on two threads never see each other's source: the remote router sets
// them for the message it handles, and a session's turn for a remote source sets them on the
// thread that runs it. Read by the access request tool, the secret guard and the message
// pipeline. Any thread; each thread sees only its own values.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelt::permissions {

// A copy of the calling thread's origin text, or nothing when none is set.
std::optional<std::string> current_channel_origin();

// Sets the calling thread's origin (nothing clears it) and gives the value it replaces, which the
// writer puts back with a second call when its message is handled.
std::optional<std::string> exchange_channel_origin(std::optional<std::string> origin);

// Whether the calling thread is handling an inbound chat message (a TurnOriginGuard is alive).
bool inbound_message_in_progress();

// Makes `source` the calling thread's origin and marks an inbound message in progress for as long
// as it lives; its end (every way out of the scope) puts back the origin and the mark it found, so
// nested handling restores the outer message's origin. Created and destroyed on one thread.
class TurnOriginGuard {
 public:
  explicit TurnOriginGuard(std::string_view source);
  ~TurnOriginGuard();
  TurnOriginGuard(const TurnOriginGuard&) = delete;
  TurnOriginGuard& operator=(const TurnOriginGuard&) = delete;

 private:
  std::optional<std::string> previous_origin_;
  bool previous_inbound_ = false;
};

}  // namespace zelt::permissions
