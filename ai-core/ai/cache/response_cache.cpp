#include "ai/cache/response_cache.hpp"

#include <algorithm>
#include <cstdint>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "ai/config/ai_config.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::cache {

namespace {

constexpr std::string_view kLogCache = "ai.cache";
constexpr std::uint64_t kMinTtlSecs = 60;
// Far beyond any process lifetime; keeps a huge configured value from overflowing the clock.
constexpr std::uint64_t kMaxTtlSecs = std::uint64_t{100} * 365 * 24 * 3600;

std::chrono::seconds ttl_of(std::uint64_t secs) {
  return std::chrono::seconds(std::clamp(secs, kMinTtlSecs, kMaxTtlSecs));
}

bool is_blank(const std::optional<std::string>& text) {
  if (!text) return true;
  if (!base::is_valid_utf8(*text))
    return std::all_of(text->begin(), text->end(), [](char c) {
      return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    });
  return base::trim_unicode_space(*text).empty();
}

// Requests that can be answered from the cache: a user asked something, no tool result is part of
// the exchange, and the profile does not keep its requests out.
bool admitted(const config::AiConfig& config, const CacheRequest& request) {
  bool asked = false;
  for (const chat::ChatMessage& m : request.messages) {
    if (m.role == "tool") return false;
    asked = asked || m.role == "user";
  }
  if (!asked) return false;
  // The chain names profiles by `id`; the first profile with that id decides.
  for (const config::ApiProfile& p : config.api_profiles)
    if (p.id == request.profile) return p.cache_enabled != false;
  return true;
}

bool is_final_answer(const provider::CompletionResult& reply) {
  return reply.tool_calls.empty() && is_blank(reply.reasoning_content) && !is_blank(reply.content);
}

}  // namespace

struct ResponseCache::Limits {
  bool enabled = true;
  std::size_t capacity = 1;
  std::chrono::seconds ttl{kMinTtlSecs};
  std::chrono::seconds query_ttl{kMinTtlSecs};

  static Limits of(const config::AiConfig& config) {
    return {config.response_cache_enabled, std::max<std::size_t>(config.response_cache_max_entries, 1),
            ttl_of(config.response_cache_ttl_secs), ttl_of(config.response_cache_query_ttl_secs)};
  }
};

ResponseCache::ResponseCache(MonotonicClock clock) : clock_(std::move(clock)) {}

std::optional<provider::CompletionResult> ResponseCache::lookup(const config::AiConfig& config,
                                                                const CacheRequest& request) {
  try {
    if (!admitted(config, request)) return std::nullopt;
    const std::string key = exact_cache_key(request);
    const Limits limits = Limits::of(config);
    std::optional<provider::CompletionResult> hit;
    std::string_view kind = "exact";
    std::string hit_key = key;
    {
      std::lock_guard lock(mu_);
      const auto now = clock_();
      hit = find(limits, now, key, limits.ttl);
      if (!hit) {
        kind = "query";
        if (const auto query = query_cache_key(request, texts_)) {
          if (const auto named = query_index_.find(*query); named != query_index_.end()) {
            hit_key = named->second;
            hit = find(limits, now, hit_key, limits.query_ttl);
          }
        }
      }
    }
    // Written once the lock is released, so the log's file write holds up no other session.
    if (hit) log::info(kLogCache, fmt::format("命中 cache ({}) key={}…", kind, hit_key.substr(0, 12)));
    return hit;
  } catch (...) {
    // A failure inside the cache is a miss: the caller asks the provider.
    return std::nullopt;
  }
}

void ResponseCache::store(const config::AiConfig& config, const CacheRequest& request,
                          const provider::CompletionResult& reply) {
  try {
    if (!admitted(config, request) || !is_final_answer(reply)) return;
    const std::string key = exact_cache_key(request);
    const Limits limits = Limits::of(config);
    std::lock_guard lock(mu_);
    if (!limits.enabled) return;
    const auto now = clock_();
    sweep(now, limits.ttl);
    evict_while_more_than(limits.capacity - 1);
    if (auto found = entries_.find(key); found != entries_.end()) {
      found->second.reply = reply;
      found->second.created_at = now;
      order_.splice(order_.end(), order_, found->second.position);
    } else {
      order_.push_back(key);
      try {
        entries_.emplace(key, Entry{reply, now, std::prev(order_.end())});
      } catch (...) {
        order_.pop_back();
        throw;
      }
    }
    if (auto query = query_cache_key(request, texts_)) query_index_[std::move(*query)] = key;
  } catch (...) {
    // A failure inside the cache stores nothing; the answer has reached its caller already.
  }
}

void ResponseCache::set_message_texts(MessageTexts texts) {
  std::lock_guard lock(mu_);
  texts_ = std::move(texts);
}

std::vector<std::string> ResponseCache::order() const {
  std::lock_guard lock(mu_);
  return {order_.begin(), order_.end()};
}

std::optional<provider::CompletionResult> ResponseCache::find(const Limits& limits, TimePoint now,
                                                              const std::string& key,
                                                              std::chrono::seconds ttl) {
  if (!limits.enabled) return std::nullopt;
  sweep(now, std::max(limits.ttl, ttl));
  evict_while_more_than(limits.capacity);
  const auto found = entries_.find(key);
  // An entry too old for this kind of hit but not for the sweep stays for the other kind.
  if (found == entries_.end() || now - found->second.created_at >= ttl) return std::nullopt;
  order_.splice(order_.end(), order_, found->second.position);
  return found->second.reply;
}

void ResponseCache::sweep(TimePoint now, std::chrono::seconds ttl) {
  std::vector<std::string> expired;
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (now - it->second.created_at >= ttl) {
      order_.erase(it->second.position);
      expired.push_back(it->first);
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
  forget(expired);
}

void ResponseCache::evict_while_more_than(std::size_t count) {
  std::vector<std::string> evicted;
  while (entries_.size() > count && !order_.empty()) {
    entries_.erase(order_.front());
    evicted.push_back(std::move(order_.front()));
    order_.pop_front();
  }
  forget(evicted);
}

void ResponseCache::forget(const std::vector<std::string>& keys) {
  if (keys.empty()) return;
  const std::unordered_set<std::string_view> gone(keys.begin(), keys.end());
  std::erase_if(query_index_, [&](const auto& pair) { return gone.contains(pair.second); });
}

std::shared_ptr<ResponseCache> process_response_cache() {
  static const auto cache = std::make_shared<ResponseCache>();
  return cache;
}

std::optional<provider::CompletionResult> response_cache_lookup(
    const config::AiConfig& config, std::string_view system_prompt,
    std::span<const chat::ChatMessage> messages, bool tools_offered, std::string_view profile,
    std::string_view model) {
  return process_response_cache()->lookup(config, {system_prompt, messages, tools_offered, profile, model});
}

void response_cache_store(const config::AiConfig& config, std::string_view system_prompt,
                          std::span<const chat::ChatMessage> messages, bool tools_offered,
                          std::string_view profile, std::string_view model,
                          const provider::CompletionResult& reply) {
  process_response_cache()->store(config, {system_prompt, messages, tools_offered, profile, model},
                                  reply);
}

}  // namespace zelt::cache
