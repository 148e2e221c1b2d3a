// The index of a project's text files in the memory store: a walk of the project folder that
// decides which files are indexed and why the others are skipped (reading every entry's own status
// and never following a link, so the walk cannot leave the project), 40-line chunks of the indexed
// files replacing the project's chunks in one batch, and a one-line summary of the run under the
// meta key "last_index:{project}". The project-indexing memory tool calls it. Blocking; any
// thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "memory-store/records.hpp"
#include "memory/store/memory_backend.hpp"

namespace zelt::memory {

// One skipped path: relative to the project folder, its reason and its size (0 when not read).
struct IndexSkipSample {
  std::string path;
  std::string reason;
  std::uint64_t size = 0;
  bool operator==(const IndexSkipSample&) const = default;
};

struct ProjectIndexStats {
  std::vector<IndexSkipSample> skipped_examples;  // the first 50, in walk order
  std::uint64_t files = 0;                        // files indexed
  std::uint64_t chunks = 0;
  std::uint64_t skipped = 0;     // paths skipped, every reason counted
  std::uint64_t text_files = 0;  // files with an indexable extension, indexed or not
  std::map<std::string, std::uint64_t> skip_reasons;
  bool limit_reached = false;
};

// The limits of a run: a file limit of 0 is 1000, above 20000 it is 20000; a byte limit of 0 is
// 256 KiB, above 16 MiB it is 16 MiB.
struct IndexLimits {
  std::size_t max_files = 0;
  std::uint64_t max_file_bytes = 0;
};
IndexLimits index_limits(std::size_t max_files, std::uint64_t max_file_bytes);

// What a walk gathers.
struct IndexWalk {
  std::vector<memory_store::ChunkUpsert> chunks;
  ProjectIndexStats stats;
};

// Counts one skipped path under `reason` and keeps it as a sample while fewer than 50 are kept.
void record_index_skip(ProjectIndexStats& stats, std::string path, std::string_view reason, std::uint64_t size);

// Walks `folder` (at `depth` below `project`) into `walk`: names beginning with "." are passed
// over (".env" excepted), and so are the folders ".git", "dist", "build", "target", ".cargo",
// ".zeltv0" and "node_modules"; links are recorded "symlink" and not followed; a folder 65 levels
// down is recorded "depth_limit"; a file without one of the 31 text extensions is "non_text"; text
// files past the file limit are "over_file_limit", larger than the byte limit "too_large", failing
// to read "read_error", without a non-blank line "empty"; the others become chunks of 40 lines
// (blank groups dropped). A folder that cannot be listed ends the walk with the system's error.
Result<void> collect_index_chunks(const std::filesystem::path& project, const std::filesystem::path& folder,
                                  std::size_t depth, const IndexLimits& limits, IndexWalk& walk);

// The whole run on `backend`: the walk (its failure leaves the store as it was), then the
// project's chunks cleared, the new ones upserted in one batch and the summary written
// "files={} chunks={} skipped={} limit_reached={} at={}". Store errors are returned unchanged.
Result<ProjectIndexStats> index_project_chunks(const MemoryBackend& backend, const std::filesystem::path& project,
                                               std::size_t max_files, std::uint64_t max_file_bytes);
// The same on the backend of the current configuration.
Result<ProjectIndexStats> index_project_chunks(const std::filesystem::path& project, std::size_t max_files,
                                               std::uint64_t max_file_bytes);

}  // namespace zelt::memory
