// The bound of the recall cache: the memory sections of the prompt remember the shared-memory
// records they recalled lately (one process-wide map, keyed by two identifiers joined by U+001F)
// so a record is not offered to the model again and again; after each addition they prune the
// map to its 32 largest keys. The caller holds the map's lock.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

namespace zelt::agent_org {

inline constexpr std::size_t kRecallCacheLimit = 32;
// Joins the two identifiers of a recall cache key.
inline constexpr std::string_view kRecallKeySeparator = "\x1f";

// Removes the smallest keys while the map holds more than 32; gives the number of keys left.
template <class Value, class Compare, class Allocator>
std::size_t prune_recall_cache(std::map<std::string, Value, Compare, Allocator>& cache) {
  while (cache.size() > kRecallCacheLimit) cache.erase(cache.begin());
  return cache.size();
}

}  // namespace zelt::agent_org
