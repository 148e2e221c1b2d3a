// Project files as chunks: one row per (project, path, first line), its full-text row in
// chunks_fts under the same id, and the hybrid search that finds them again. The search takes its
// candidates from the full-text index (the query only ever reaches it as a quoted MATCH
// expression in a bound parameter), falls back to scoring the whole project, ranks by cosine and
// fuses that with the keyword ranking by reciprocal rank. Writes run in one transaction on the
// writer connection; the search reads through the reader connection.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "memory-store/records.hpp"
#include "memory-store/schema.hpp"

namespace zelt::memory_store {

// The most distinct tokens a MATCH expression holds, and the smallest token it takes.
inline constexpr std::size_t kMatchTokens = 32;
inline constexpr std::size_t kMatchTokenMinChars = 2;
// Searches at least this slow write one INFO line under "memory.search".
inline constexpr std::int64_t kSlowSearchMs = 50;
// The constant of reciprocal rank fusion.
inline constexpr double kFusionK = 60.0;

// The clock a search measures itself with (the steady clock when empty).
using SearchClock = std::function<std::chrono::steady_clock::time_point()>;

// The project key of a root folder: its text with every ill-formed sequence as U+FFFD.
std::string path_key_string(const std::filesystem::path& path);

// Replaces the chunk (project, path, line_start) and its full-text row.
Result<void> upsert_chunk(MemoryStore& store, std::string_view project_id, std::string_view path,
                          std::int64_t line_start, std::int64_t line_end, std::string_view content, std::int64_t mtime,
                          std::string_view content_hash);

// The whole batch in one transaction (none stored when one fails); the number stored.
Result<std::size_t> upsert_chunks_batch(MemoryStore& store, std::span<const ChunkUpsert> chunks);

// Deletes the project's chunks and their full-text rows; the number of chunks deleted.
Result<std::int64_t> clear_project(MemoryStore& store, std::string_view project_id);

// The distinct tokens of 2+ characters (the first 32), each a quoted FTS5 string with its
// quotes doubled, joined by " OR "; none without such a token.
std::optional<std::string> build_fts_match_query(std::string_view text);

// The k best chunks of the project for `query`, best first; nothing for an absent or blank
// project.
Result<std::vector<SearchHit>> search_chunks(MemoryStore& store, const std::optional<std::string>& project_id,
                                             std::string_view query, std::size_t k, const SearchClock& clock = {});

}  // namespace zelt::memory_store
