// Which argument a remote chat source still owes: a command typed without its argument ("/new",
// "/search", ...) is answered with a request, and the source's next plain reply completes it.
// One store per process, shared by every bot thread and the inbound listener.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "ai/slash/slash_command.hpp"

namespace zelt::slash {

class PendingArgumentStore {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // An entry is gone once its age reaches this.
  static constexpr std::chrono::seconds kExpiry{300};

  // `clock` is a monotonic clock; the steady clock when empty.
  explicit PendingArgumentStore(Clock clock = {});

  // All members may be called from any thread; each holds the store's mutex for its whole work.
  // An empty source is ignored. Replaces the source's older entry.
  void record(std::string_view source, MissingArgumentKind kind);
  std::optional<MissingArgumentKind> peek(std::string_view source);
  // Removes and answers the source's entry.
  std::optional<MissingArgumentKind> take(std::string_view source);
  // Removes the source's entry whatever its age.
  void clear(std::string_view source);

 private:
  struct Entry {
    std::chrono::steady_clock::time_point recorded_at;
    MissingArgumentKind kind;
  };
  void drop_expired(std::chrono::steady_clock::time_point now);

  Clock clock_;
  std::mutex mu_;
  std::map<std::string, Entry, std::less<>> entries_;  // guarded by mu_
};

// The process's store.
PendingArgumentStore& pending_arguments();
void record_pending_argument(std::string_view source, MissingArgumentKind kind);
std::optional<MissingArgumentKind> peek_pending_argument(std::string_view source);
std::optional<MissingArgumentKind> take_pending_argument(std::string_view source);
void clear_pending_argument(std::string_view source);

// The command line a reply makes for the awaited `kind`, or nothing when the reply cancels
// ("取消", "cancel", "/cancel", "算了", "不了"). A topic title may be skipped ("跳过", "skip",
// "-", ...): the line is then "/new" and a zero width space, a title no one sees.
std::optional<std::string> pending_argument_line(MissingArgumentKind kind, std::string_view reply);

}  // namespace zelt::slash
