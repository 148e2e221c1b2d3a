// The journal of finished replays of recorded task runs: one `ReplayRecord` (run_record.hpp) line of
// `ai/tasks/replays.jsonl`, in the order the replays ended. The file is bounded by its writers:
// once an append leaves it above 2 MiB it keeps its last 200 lines. Appends take no lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "ai/tasks/run_record.hpp"

namespace zelt::tasks {

inline constexpr std::size_t kReplayOutputChars = 4000;
inline constexpr std::uintmax_t kReplaysTrimBytes = 2 * 1024 * 1024;
inline constexpr std::size_t kReplaysKeptLines = 200;
inline constexpr std::size_t kReplaysReadMax = 200;

// `ai/tasks/replays.jsonl` in the data directory.
std::filesystem::path replays_path();

// Appends `record` (its output cut to 4,000 characters; secrets masked, keys in byte order) and
// applies the size bound. Failures are ignored: a replay's bookkeeping never fails the replay.
void append_replay_record(ReplayRecord record);

// The records of the file, newest first: at least 1 and at most 200 (`limit` 0 reads as 1). Lines
// that do not read are skipped; a missing or unreadable file has none.
std::vector<ReplayRecord> read_task_replays(std::size_t limit);

}  // namespace zelt::tasks
