// An agent's typed notes and the recall log. Notes always carry the hashed embedding of
// "summary detail", whichever embedder the store holds; the search scores every live note of
// the agent (lexical score plus decayed, importance-weighted cosine) and counts a hit on each it
// returns. A "project" note is seen only from its own project root, byte for byte. Every
// statement runs on the writer connection on its own; `now` is whole Unix seconds (the system
// clock unless a caller passes one).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/error.hpp"
#include "memory-store/records.hpp"
#include "memory-store/schema.hpp"

namespace zelt::memory_store {

// Characters of a trimmed text the recall key hashes, and the stored `key_text` keeps.
inline constexpr std::size_t kRecallKeyChars = 240;
inline constexpr std::size_t kRecallTextChars = 500;

// The key recall_log counts a text under: the trimmed text's first 240 characters in full lower
// case, SipHash-1-3 (zero key, 0xFF appended), lower-case hex without leading zeros.
std::string recall_key_hash(std::string_view text);

// Whether a note of `scope` under `project_root` (absent: none) is seen from `project`.
bool note_visible_in_project(std::string_view scope, const std::optional<std::string>& project_root,
                             const std::optional<std::string>& project);

// Inserts a note (scope "project" when the given one is "project" in any ASCII case, else
// "general"; the root trimmed); the new id. A type outside the table's list fails with the
// constraint's text.
Result<std::int64_t> add_note(MemoryStore& store, std::string_view type, std::string_view summary,
                              std::string_view detail, std::string_view agent_id, double importance,
                              const std::optional<std::string>& project_root, std::string_view scope,
                              std::optional<std::int64_t> now = std::nullopt);
Result<std::int64_t> add_note_general(MemoryStore& store, std::string_view type, std::string_view summary,
                                      std::string_view detail, std::string_view agent_id, double importance,
                                      std::optional<std::int64_t> now = std::nullopt);

// The agent's visible live notes, best score first (ties in reading order), at most `limit`;
// each returned note then counts one hit and access at `now`. The records show the values read
// before that bookkeeping.
Result<std::vector<NoteEntry>> search_notes(MemoryStore& store, std::string_view query, std::string_view agent_id,
                                            std::size_t limit, const std::optional<std::string>& project,
                                            std::optional<std::int64_t> now = std::nullopt);

struct SimilarNote {
  std::int64_t id = 0;
  std::string summary;
  float score = 0;
  bool operator==(const SimilarNote&) const = default;
};

// The visible live note of this type whose cosine with `text` is the highest and at least
// `threshold` (the first read among equals), the note `excluded_id` names left out (a note just
// written is not its own duplicate); none on any failure.
std::optional<SimilarNote> most_similar_note(MemoryStore& store, std::string_view type, std::string_view agent_id,
                                             std::string_view text, float threshold,
                                             const std::optional<std::string>& project,
                                             std::optional<std::int64_t> excluded_id);

// Marks `old_id` superseded by `new_id` unless it already is; whether a row changed.
Result<bool> supersede_note(MemoryStore& store, std::int64_t old_id, std::int64_t new_id);

// The agent's live notes created at or after `since` with importance at most `max_importance`,
// newest first; a negative limit reads them all. No visibility filter.
Result<std::vector<NoteEntry>> recent_notes_filtered(MemoryStore& store, std::string_view agent_id,
                                                     std::int64_t since, double max_importance, std::int64_t limit);

// The visible live notes of one type by importance, hits and id (all descending); reading stops
// once `limit` are kept.
Result<std::vector<NoteEntry>> notes_by_type(MemoryStore& store, std::string_view type, std::string_view agent_id,
                                             std::size_t limit, const std::optional<std::string>& project);

// Deletes all the agent's notes, superseded ones included; the number deleted.
Result<std::int64_t> clear_notes(MemoryStore& store, std::string_view agent_id);

// The recall_log rows under the text's key.
Result<std::uint32_t> recall_count(MemoryStore& store, std::string_view key_text);

// Logs one recall of the trimmed text (nothing for a blank one).
Result<void> record_recall(MemoryStore& store, std::string_view key_text, std::string_view source_type,
                           std::string_view agent_id, std::optional<std::int64_t> now = std::nullopt);

}  // namespace zelt::memory_store
