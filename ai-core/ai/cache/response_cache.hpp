// The response cache: recent final answers of the model kept in memory, so a request repeated
// within a short time is answered without calling the provider. One process-wide cache behind one
// mutex, created on first use and lost when the process ends; nothing is written to disk.
//
// An "exact" hit needs the whole request to be the same (cache_key.hpp); a "query" hit needs only
// the profile, the model, the system prompt's stable part and the latest question, and lives
// shorter. The settings are read from the configuration on every call. The cache never fails
// towards its callers: every obstacle, an exception inside it included, is a miss for a lookup
// and nothing for a store. Log target: "ai.cache".
//
// Thread-safety: every member may be called from any thread; each lookup and store runs under the
// cache's mutex, the exact key computed before it is taken.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ai/cache/cache_key.hpp"
#include "ai/provider/call_model.hpp"

namespace zelt::config {
struct AiConfig;
}

namespace zelt::cache {

// A source of monotonic time; ages of entries are measured on it.
using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

class ResponseCache {
 public:
  explicit ResponseCache(MonotonicClock clock = [] { return std::chrono::steady_clock::now(); });

  // The stored answer for the request, or none: none as well when the request is not admitted
  // (no user message, a tool result in it, or its profile has `cache_enabled` false), the cache is
  // switched off, or the entry is as old as the time-to-live of its kind. A hit moves the entry to
  // the end of the recency order and writes "命中 cache ({kind}) key={12 characters}…" (INFO).
  std::optional<provider::CompletionResult> lookup(const config::AiConfig& config,
                                                   const CacheRequest& request);

  // Files the reply under the request when the request is admitted and the reply is a final
  // answer: no tool calls, no reasoning that is not blank, a content that is not blank. Replaces
  // an entry of the same key and maps the request's query key to it.
  void store(const config::AiConfig& config, const CacheRequest& request,
             const provider::CompletionResult& reply);

  // Replaces the message pipeline's functions the query key uses (cache_key.hpp).
  void set_message_texts(MessageTexts texts);

  // The exact keys, least recently used first; for tests and diagnostics.
  std::vector<std::string> order() const;

 private:
  using TimePoint = std::chrono::steady_clock::time_point;
  struct Entry {
    provider::CompletionResult reply;
    TimePoint created_at;
    std::list<std::string>::iterator position;  // in order_
  };
  struct Limits;

  // The entry's reply when it is younger than `ttl`, after the sweep and the capacity limit.
  std::optional<provider::CompletionResult> find(const Limits& limits, TimePoint now,
                                                 const std::string& key, std::chrono::seconds ttl);
  // Removes every entry at least `ttl` old.
  void sweep(TimePoint now, std::chrono::seconds ttl);
  // Removes the least recently used entries until at most `count` remain.
  void evict_while_more_than(std::size_t count);
  // Removes the query-index entries that name one of `keys`.
  void forget(const std::vector<std::string>& keys);

  MonotonicClock clock_;
  mutable std::mutex mu_;
  MessageTexts texts_;                                       // guarded by mu_
  std::list<std::string> order_;                             // guarded by mu_
  std::unordered_map<std::string, Entry> entries_;           // guarded by mu_
  std::unordered_map<std::string, std::string> query_index_; // guarded by mu_
};

// The cache of the process, created empty on first use.
std::shared_ptr<ResponseCache> process_response_cache();

// Lookup and store on the process cache, with the request's six parts as separate arguments.
std::optional<provider::CompletionResult> response_cache_lookup(
    const config::AiConfig& config, std::string_view system_prompt,
    std::span<const chat::ChatMessage> messages, bool tools_offered, std::string_view profile,
    std::string_view model);
void response_cache_store(const config::AiConfig& config, std::string_view system_prompt,
                          std::span<const chat::ChatMessage> messages, bool tools_offered,
                          std::string_view profile, std::string_view model,
                          const provider::CompletionResult& reply);

}  // namespace zelt::cache
