#include "ai/remote/progress_state.hpp"

#include <cassert>
#include <utility>

namespace zelt::remote {

std::optional<ChatProgressState> store_progress_state(std::unique_lock<std::mutex> lock, ChatProgressMap& chats,
                                                      std::string_view chat_id, ChatProgressState state) {
  assert(lock.owns_lock());
  std::optional<ChatProgressState> earlier;
  if (auto it = chats.find(chat_id); it != chats.end()) {
    earlier = std::exchange(it->second, std::move(state));
  } else {
    chats.emplace(std::string(chat_id), std::move(state));
  }
  lock.unlock();
  return earlier;
}

}  // namespace zelt::remote
