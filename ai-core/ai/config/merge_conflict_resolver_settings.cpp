#include "ai/config/merge_conflict_resolver_settings.hpp"

#include <nlohmann/json.hpp>

// The readers and writers of the record of merge_conflict_resolver_settings.hpp, compiled once here for every file that reads or
// writes it.

namespace zelt::config {

ZELT_RECORD_CODEC_DEFINE(MergeConflictResolverSettings)

}  // namespace zelt::config
