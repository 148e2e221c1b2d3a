// The knowledge base every agent shares, and its archive. Entries are embedded with the store's
// embedder ("summary detail" as a passage, queries as queries); the search keeps entries whose
// cosine reaches 0.12 or whose lexical score reaches 0.05, ranks them like notes and counts a hit
// on each it returns. Over capacity the least used entries move to knowledge_archive, from which
// they can be restored under a new id. Statements run on the writer connection; `now` is whole
// Unix seconds (the system clock unless a caller passes one).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "memory-store/records.hpp"
#include "memory-store/schema.hpp"

namespace zelt::memory_store {

inline constexpr float kKnowledgeMinCosine = 0.12f;
inline constexpr float kKnowledgeMinLexical = 0.05f;

struct KnowledgeArchiveEntry {
  std::int64_t id = 0;
  std::string summary;
  std::string detail;
  std::string source_agent;
  double importance = 0;
  std::int32_t sensitivity = 0;
  std::int64_t archived_at = 0;
  std::optional<std::int64_t> orig_id;
  bool operator==(const KnowledgeArchiveEntry&) const = default;
};

// Inserts an entry (importance clamped to 0..1, sensitivity guessed when not given, scope
// "project" only for exactly "project" with a non-blank root); the new id.
Result<std::int64_t> add_knowledge(MemoryStore& store, std::string_view summary, std::string_view detail,
                                   std::string_view source_agent, double importance,
                                   std::optional<std::int32_t> sensitivity,
                                   const std::optional<std::string>& project_root, std::string_view scope,
                                   std::optional<std::int64_t> now = std::nullopt);
Result<std::int64_t> add_knowledge_general(MemoryStore& store, std::string_view summary, std::string_view detail,
                                           std::string_view source_agent, double importance,
                                           std::optional<std::int32_t> sensitivity,
                                           std::optional<std::int64_t> now = std::nullopt);

// Rewrites the texts, embedding, importance (kept when not given) and sensitivity of entry `id`;
// "知识条目 id={} 不存在" when there is none.
Result<void> update_knowledge(MemoryStore& store, std::int64_t id, std::string_view summary, std::string_view detail,
                              std::optional<double> importance, std::optional<std::int32_t> sensitivity);

Result<bool> delete_knowledge(MemoryStore& store, std::int64_t id);
// One statement with a placeholder per id; beyond SQLite's parameter limit it fails whole.
Result<std::int64_t> delete_knowledge_batch(MemoryStore& store, std::span<const std::int64_t> ids);

// Newest id first.
Result<std::vector<KnowledgeEntry>> list_knowledge(MemoryStore& store, std::int64_t limit, std::int64_t offset);

// By importance, hits and id (descending); with a project, the general entries and that
// project's; with none, every entry.
Result<std::vector<KnowledgeEntry>> top_knowledge_scoped(MemoryStore& store, std::int64_t limit,
                                                         const std::optional<std::string>& project);
Result<std::vector<KnowledgeEntry>> top_knowledge(MemoryStore& store, std::int64_t limit);
// The project trimmed, or "" (the general entries only) when absent or blank.
Result<std::vector<KnowledgeEntry>> top_knowledge_for_project(MemoryStore& store, std::int64_t limit,
                                                              const std::optional<std::string>& project);

// Best first (ties in reading order), at most `limit`; each returned entry counts a hit at `now`.
Result<std::vector<KnowledgeEntry>> search_knowledge(MemoryStore& store, std::string_view query, std::size_t limit,
                                                     const std::optional<std::string>& project,
                                                     std::optional<std::int64_t> now = std::nullopt);
Result<std::vector<KnowledgeEntry>> search_knowledge_all(MemoryStore& store, std::string_view query,
                                                         std::size_t limit,
                                                         std::optional<std::int64_t> now = std::nullopt);
Result<std::vector<KnowledgeEntry>> search_knowledge_for_project(MemoryStore& store, std::string_view query,
                                                                 std::size_t limit,
                                                                 const std::optional<std::string>& project,
                                                                 std::optional<std::int64_t> now = std::nullopt);

// Moves the least accessed (then oldest) entries beyond `max_entries` (0 counts as 1) into the
// archive, logging a WARN under "ai.memory"; the number moved. Never fails.
std::size_t archive_knowledge_over_capacity(MemoryStore& store, std::size_t max_entries,
                                            std::optional<std::int64_t> now = std::nullopt);

// Newest archive first.
Result<std::vector<KnowledgeArchiveEntry>> list_knowledge_archive(MemoryStore& store, std::int64_t limit);

// Copies archive row `archive_id` back as a new entry created now and drops the archive row;
// false when there is no such row.
Result<bool> restore_knowledge(MemoryStore& store, std::int64_t archive_id,
                               std::optional<std::int64_t> now = std::nullopt);

}  // namespace zelt::memory_store
