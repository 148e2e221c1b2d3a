// The dreaming tables: candidates staged for promotion (status "pending" until the dreaming code
// marks them) and the record of what was promoted into notes or knowledge. Statements run on the
// writer connection; `now` is whole Unix seconds.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "memory-store/records.hpp"
#include "memory-store/schema.hpp"

namespace zelt::memory_store {

Result<std::int64_t> stage_dream(MemoryStore& store, std::string_view agent_id, std::string_view summary,
                                 std::string_view detail, double score, std::optional<std::int64_t> now = std::nullopt);
// An id no row has is no error.
Result<void> mark_dream_staging(MemoryStore& store, std::int64_t id, std::string_view status);
// The rows whose status is exactly "pending", highest score first, then newest.
Result<std::vector<DreamStagingEntry>> pending_dream_staging(MemoryStore& store, std::int64_t limit);

Result<std::int64_t> record_dream_promotion(MemoryStore& store, std::string_view agent_id, std::string_view summary,
                                            std::string_view detail, std::string_view target_type,
                                            std::optional<std::int64_t> target_id, double score,
                                            std::string_view phase, std::optional<std::int64_t> now = std::nullopt);
// Newest first.
Result<std::vector<DreamPromotion>> list_dream_promotions(MemoryStore& store, std::int64_t limit);

}  // namespace zelt::memory_store
