#include "ai/evaluation/repo_map_cache.hpp"

namespace zelt::evaluation {

Result<RepoMapCache> repo_map_cache_from_json(std::string_view text) { return record::from_text<RepoMapCache>(text); }

std::string repo_map_cache_text(const RepoMapCache& cache) { return record::to_text_pretty(cache); }

}  // namespace zelt::evaluation
