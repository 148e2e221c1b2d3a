// The cached repository map of a project (`repo_map.json` in its `.zelt-agent` folder): the
// format version, the commit HEAD named when the map was built (none when git gave nothing), when
// it was built, how many files the project had and the map's text. Written as indented text; the
// repository map decides when a cache is fresh enough to use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/record/record.hpp"

namespace zelt::evaluation {

struct RepoMapCache {
  std::uint32_t version = 0;
  std::optional<std::string> head;
  std::uint64_t generated_at_unix = 0;
  std::uint64_t file_count = 0;
  std::string rendered;
  bool operator==(const RepoMapCache&) const = default;
};
constexpr auto record_fields(record::of<RepoMapCache>) {
  using C = RepoMapCache;
  return record::describe<C>("RepoMapCache", record::field("version", &C::version), record::field("head", &C::head),
                             record::field("generated_at_unix", &C::generated_at_unix),
                             record::field("file_count", &C::file_count, record::usize),
                             record::field("rendered", &C::rendered));
}

// Reads the whole text of the cache file.
Result<RepoMapCache> repo_map_cache_from_json(std::string_view text);

// The cache file's text: indented, the five keys in declaration order, `head` null when none.
std::string repo_map_cache_text(const RepoMapCache& cache);

}  // namespace zelt::evaluation
