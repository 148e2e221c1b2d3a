// Puts the response cache into the failover chain: the chain looks the cache up before each API
// profile it tries and files the final answers it receives (blocking and streamed).
#pragma once

#include <memory>

#include "ai/cache/response_cache.hpp"
#include "ai/provider/failover.hpp"

namespace zelt::cache {

// Fills the `lookup_cached_response` and `store_cached_response` slots of `services` with `cache`
// (shared: a streamed answer is filed from the stream's own thread, after the caller moved on).
// The start-up installs the services afterwards with provider::install_failover_services.
void install_response_cache(provider::FailoverServices& services,
                            std::shared_ptr<ResponseCache> cache = process_response_cache());

}  // namespace zelt::cache
