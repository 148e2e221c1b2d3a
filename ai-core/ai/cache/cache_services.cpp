#include "ai/cache/cache_services.hpp"

#include <utility>

namespace zelt::cache {

namespace {

CacheRequest request_of(const provider::ResponseCacheKey& key) {
  return {key.system_prompt, key.key_messages, key.tools == provider::ToolUse::On, key.profile_id,
          key.model};
}

}  // namespace

void install_response_cache(provider::FailoverServices& services,
                            std::shared_ptr<ResponseCache> cache) {
  services.lookup_cached_response = [cache](const config::AiConfig& config,
                                            const provider::ResponseCacheKey& key) {
    return cache->lookup(config, request_of(key));
  };
  services.store_cached_response = [cache = std::move(cache)](const config::AiConfig& config,
                                                              const provider::ResponseCacheKey& key,
                                                              const provider::CompletionResult& reply) {
    cache->store(config, request_of(key), reply);
  };
}

}  // namespace zelt::cache
