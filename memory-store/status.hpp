// The store's status counts and the per-agent upkeep: old spills dropped, the work log capped,
// unused notes decayed and notes of too little importance archived. All statements run on the
// writer connection. `now` is whole Unix seconds (the system clock unless a test passes one).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/error.hpp"
#include "memory-store/records.hpp"
#include "memory-store/schema.hpp"

namespace zelt::memory_store {

inline constexpr std::int64_t kOldSpillAge = 604800;
inline constexpr std::int64_t kWorklogKept = 50;
inline constexpr std::int64_t kDecayAge = 604800;
inline constexpr double kDecayFactor = 0.95;
inline constexpr double kArchiveThreshold = 0.1;

// The row counts of chunks, spills and knowledge (a failed knowledge count gives 0) and the path.
Result<MemoryStatus> store_status(MemoryStore& store);

// Runs the four upkeep steps for `agent_id`; every failure is dropped.
void auto_cleanup(MemoryStore& store, std::string_view agent_id, std::optional<std::int64_t> now = std::nullopt);
// The same four steps, each run even when an earlier one failed; the first failure's error.
Result<void> auto_cleanup_checked(MemoryStore& store, std::string_view agent_id,
                                  std::optional<std::int64_t> now = std::nullopt);

// Multiplies by `factor` (floor 0.05) the importance of the agent's notes accessed before
// now - age that did not decay within that age; the number changed.
Result<std::int64_t> decay_notes(MemoryStore& store, std::string_view agent_id, std::int64_t age, double factor,
                                 std::optional<std::int64_t> now = std::nullopt);

// Moves the agent's notes below `threshold` into notes_archive (copy and delete in one
// transaction); the number moved, logged at WARN when above 0.
Result<std::int64_t> archive_low_importance_notes(MemoryStore& store, std::string_view agent_id, double threshold,
                                                  std::optional<std::int64_t> now = std::nullopt);

}  // namespace zelt::memory_store
