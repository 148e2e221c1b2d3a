// The size bound of the task line files (the run history of all tasks, each task's own history,
// the audit file): once an append leaves one larger than its limit, it keeps only its newest lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace zelt::tasks {

// When `file` is larger than `max_bytes`, replaces it atomically with its last `kept_lines` lines
// (all of them when it has fewer), each ended by a line feed. Whether the file was cut; a file
// that cannot be measured, read or replaced stays as it is. The caller keeps other writers of the
// file out while it runs, or a line appended meanwhile may be lost.
bool keep_last_lines_past(const std::filesystem::path& file, std::uintmax_t max_bytes, std::size_t kept_lines);

}  // namespace zelt::tasks
