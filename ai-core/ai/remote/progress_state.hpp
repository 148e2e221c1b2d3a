// The progress the remote bots last reported in each chat: one record per chat id in a map shared
// by the bots' threads behind one lock. The progress reporting of a chat decides whether a new
// progress text must be recorded; store_progress_state is its last step. Any thread.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace zelt::remote {

// What a chat was last told about the work in progress, and when.
struct ChatProgressState {
  std::string text;
  std::chrono::steady_clock::time_point sent_at;
  bool operator==(const ChatProgressState&) const = default;
};

using ChatProgressMap = std::map<std::string, ChatProgressState, std::less<>>;

// The bots' shared progress map.
struct ChatProgressBoard {
  std::mutex mu;
  ChatProgressMap chats;  // guarded by mu
};

// Records `state` for `chat_id` in `chats`, which `lock` (owning the board's mutex) guards; hands
// back the chat's earlier record, if any, and releases the lock before it returns.
std::optional<ChatProgressState> store_progress_state(std::unique_lock<std::mutex> lock, ChatProgressMap& chats,
                                                      std::string_view chat_id, ChatProgressState state);

}  // namespace zelt::remote
