#include "memory-store/notes.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/hash.hpp"
#include "base/text_case.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"
#include "memory-store/embed.hpp"
#include "memory-store/store_time.hpp"
#include "memory-store/tokens.hpp"

namespace zelt::memory_store {

namespace {

// The NoteEntry columns with their NULL replacements, then the embedding (column 10).
constexpr std::string_view kNoteColumns =
    "id, type, summary, detail, agent_id, hit_count, COALESCE(importance, 0.5), COALESCE(last_accessed, 0), "
    "COALESCE(access_count, 0), COALESCE(decay_rate, 0.01), embedding, COALESCE(project_root, ''), "
    "COALESCE(scope, 'general')";

std::optional<std::string> present_root(std::string text) {
  if (base::trim_unicode_space(text).empty()) return std::nullopt;
  return text;
}

struct NoteRow {
  NoteEntry entry;
  std::string embedding;
};

Result<NoteRow> read_note(const sqlite::Statement& row) {
  NoteRow out;
  out.entry.id = ZELT_TRY(row.int64(0));
  out.entry.note_type = ZELT_TRY(row.text(1));
  out.entry.summary = ZELT_TRY(row.text(2));
  out.entry.detail = ZELT_TRY(row.text(3));
  out.entry.agent_id = ZELT_TRY(row.text(4));
  out.entry.hit_count = ZELT_TRY(row.int64(5));
  out.entry.importance = row.real(6);
  out.entry.last_accessed = ZELT_TRY(row.int64(7));
  out.entry.access_count = ZELT_TRY(row.int64(8));
  out.entry.decay_rate = row.real(9);
  out.embedding = row.blob(10);
  out.entry.project_root = present_root(ZELT_TRY(row.text(11)));
  out.entry.scope = ZELT_TRY(row.text(12));
  return out;
}

Result<std::vector<NoteRow>> read_notes(sqlite::Statement& statement) {
  std::vector<NoteRow> rows;
  while (ZELT_TRY(statement.step())) rows.push_back(ZELT_TRY(read_note(statement)));
  return rows;
}

std::string note_text(std::string_view summary, std::string_view detail) {
  std::string text(summary);
  text += ' ';
  text += detail;
  return text;
}

}  // namespace

std::string recall_key_hash(std::string_view text) {
  const std::string lowered =
      base::to_unicode_lower(base::prefix_chars(base::trim_unicode_space(text), kRecallKeyChars));
  return fmt::format("{:x}", base::text_hash_key(lowered));
}

bool note_visible_in_project(std::string_view scope, const std::optional<std::string>& project_root,
                             const std::optional<std::string>& project) {
  if (base::ascii_lower(scope) != "project") return true;
  return project_root && project && *project_root == *project;
}

Result<std::int64_t> add_note(MemoryStore& store, std::string_view type, std::string_view summary,
                              std::string_view detail, std::string_view agent_id, double importance,
                              const std::optional<std::string>& project_root, std::string_view scope,
                              std::optional<std::int64_t> now) {
  const std::string blob = embedding_to_blob(hashed_embedding(note_text(summary, detail)));
  const std::string root = project_root ? std::string(base::trim_unicode_space(*project_root)) : std::string();
  const std::string_view stored_scope = base::ascii_lower(scope) == "project" ? "project" : "general";
  sqlite::Statement insert = ZELT_TRY(store.writer.prepare(
      "INSERT INTO notes (type, summary, detail, embedding, agent_id, created_at, importance, project_root, scope) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)"));
  ZELT_TRY(insert.bind(1, type));
  ZELT_TRY(insert.bind(2, summary));
  ZELT_TRY(insert.bind(3, detail));
  ZELT_TRY(insert.bind_blob(4, std::as_bytes(std::span(blob.data(), blob.size()))));
  ZELT_TRY(insert.bind(5, agent_id));
  ZELT_TRY(insert.bind(6, store_now(now)));
  ZELT_TRY(insert.bind(7, importance));
  ZELT_TRY(insert.bind(8, root));
  ZELT_TRY(insert.bind(9, stored_scope));
  ZELT_TRY(insert.run());
  return store.writer.last_insert_rowid();
}

Result<std::int64_t> add_note_general(MemoryStore& store, std::string_view type, std::string_view summary,
                                      std::string_view detail, std::string_view agent_id, double importance,
                                      std::optional<std::int64_t> now) {
  return add_note(store, type, summary, detail, agent_id, importance, std::nullopt, "general", now);
}

Result<std::vector<NoteEntry>> search_notes(MemoryStore& store, std::string_view query, std::string_view agent_id,
                                            std::size_t limit, const std::optional<std::string>& project,
                                            std::optional<std::int64_t> now) {
  const Embedding query_vector = hashed_embedding(query);
  std::vector<NoteRow> rows;
  {
    sqlite::Statement select = ZELT_TRY(store.writer.prepare(
        fmt::format("SELECT {} FROM notes WHERE agent_id = ?1 AND superseded_by IS NULL", kNoteColumns)));
    ZELT_TRY(select.bind(1, agent_id));
    rows = ZELT_TRY(read_notes(select));
  }
  const std::int64_t at = store_now(now);
  struct Scored {
    float score;
    NoteEntry entry;
  };
  std::vector<Scored> candidates;
  for (NoteRow& row : rows) {
    if (!note_visible_in_project(row.entry.scope, row.entry.project_root, project)) continue;
    const float cosine = cosine_similarity(query_vector, blob_to_embedding(row.embedding));
    const float lexical = lexical_score(query, note_text(row.entry.summary, row.entry.detail));
    const double age = static_cast<double>(saturating_age(at, row.entry.last_accessed));
    const double score = static_cast<double>(lexical) + (1.0 / (1.0 + row.entry.decay_rate * age)) *
                                                            row.entry.importance * static_cast<double>(cosine);
    candidates.push_back({static_cast<float>(score), std::move(row.entry)});
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Scored& a, const Scored& b) { return a.score > b.score; });
  if (candidates.size() > limit) candidates.resize(limit);
  std::vector<NoteEntry> out;
  out.reserve(candidates.size());
  for (Scored& candidate : candidates) {
    // A failed bookkeeping update does not cost the caller the result.
    if (auto update = store.writer.prepare(
            "UPDATE notes SET hit_count = hit_count + 1, access_count = access_count + 1, last_accessed = ?1 "
            "WHERE id = ?2")) {
      if (update->bind(1, at) && update->bind(2, candidate.entry.id)) (void)update->run();
    }
    out.push_back(std::move(candidate.entry));
  }
  return out;
}

std::optional<SimilarNote> most_similar_note(MemoryStore& store, std::string_view type, std::string_view agent_id,
                                             std::string_view text, float threshold,
                                             const std::optional<std::string>& project,
                                             std::optional<std::int64_t> excluded_id) {
  const Embedding vector = hashed_embedding(text);
  auto select = store.writer.prepare(
      "SELECT id, summary, embedding, COALESCE(project_root, ''), COALESCE(scope, 'general') FROM notes "
      "WHERE type = ?1 AND agent_id = ?2 AND superseded_by IS NULL");
  if (!select || !select->bind(1, type) || !select->bind(2, agent_id)) return std::nullopt;
  std::optional<SimilarNote> best;
  while (true) {
    auto more = select->step();
    if (!more || !*more) break;
    auto id = select->int64(0);
    auto summary = select->text(1);
    auto root = select->text(3);
    auto scope = select->text(4);
    if (!id || !summary || !root || !scope) continue;
    if (*id == excluded_id) continue;
    if (!note_visible_in_project(*scope, present_root(std::move(*root)), project)) continue;
    const float cosine = cosine_similarity(vector, blob_to_embedding(select->blob(2)));
    if (cosine >= threshold && (!best || cosine > best->score)) best = SimilarNote{*id, std::move(*summary), cosine};
  }
  return best;
}

Result<bool> supersede_note(MemoryStore& store, std::int64_t old_id, std::int64_t new_id) {
  sqlite::Statement update =
      ZELT_TRY(store.writer.prepare("UPDATE notes SET superseded_by = ?1 WHERE id = ?2 AND superseded_by IS NULL"));
  ZELT_TRY(update.bind(1, new_id));
  ZELT_TRY(update.bind(2, old_id));
  ZELT_TRY(update.run());
  return store.writer.changes() > 0;
}

Result<std::vector<NoteEntry>> recent_notes_filtered(MemoryStore& store, std::string_view agent_id,
                                                     std::int64_t since, double max_importance, std::int64_t limit) {
  sqlite::Statement select = ZELT_TRY(store.writer.prepare(
      fmt::format("SELECT {} FROM notes WHERE agent_id = ?1 AND created_at >= ?2 AND importance <= ?3 AND "
                  "superseded_by IS NULL ORDER BY created_at DESC LIMIT ?4",
                  kNoteColumns)));
  ZELT_TRY(select.bind(1, agent_id));
  ZELT_TRY(select.bind(2, since));
  ZELT_TRY(select.bind(3, max_importance));
  ZELT_TRY(select.bind(4, limit));
  std::vector<NoteEntry> out;
  for (NoteRow& row : ZELT_TRY(read_notes(select))) out.push_back(std::move(row.entry));
  return out;
}

Result<std::vector<NoteEntry>> notes_by_type(MemoryStore& store, std::string_view type, std::string_view agent_id,
                                             std::size_t limit, const std::optional<std::string>& project) {
  sqlite::Statement select = ZELT_TRY(store.writer.prepare(
      fmt::format("SELECT {} FROM notes WHERE type = ?1 AND agent_id = ?2 AND superseded_by IS NULL "
                  "ORDER BY importance DESC, hit_count DESC, id DESC",
                  kNoteColumns)));
  ZELT_TRY(select.bind(1, type));
  ZELT_TRY(select.bind(2, agent_id));
  std::vector<NoteEntry> out;
  while (ZELT_TRY(select.step())) {
    NoteRow row = ZELT_TRY(read_note(select));
    if (note_visible_in_project(row.entry.scope, row.entry.project_root, project)) out.push_back(std::move(row.entry));
    if (out.size() >= limit) break;
  }
  return out;
}

Result<std::int64_t> clear_notes(MemoryStore& store, std::string_view agent_id) {
  sqlite::Statement remove = ZELT_TRY(store.writer.prepare("DELETE FROM notes WHERE agent_id = ?1"));
  ZELT_TRY(remove.bind(1, agent_id));
  ZELT_TRY(remove.run());
  return store.writer.changes();
}

Result<std::uint32_t> recall_count(MemoryStore& store, std::string_view key_text) {
  sqlite::Statement count = ZELT_TRY(store.writer.prepare("SELECT COUNT(*) FROM recall_log WHERE key_hash = ?1"));
  ZELT_TRY(count.bind(1, recall_key_hash(key_text)));
  if (!ZELT_TRY(count.step())) return 0u;
  return static_cast<std::uint32_t>(ZELT_TRY(count.int64(0)));
}

Result<void> record_recall(MemoryStore& store, std::string_view key_text, std::string_view source_type,
                           std::string_view agent_id, std::optional<std::int64_t> now) {
  const std::string_view trimmed = base::trim_unicode_space(key_text);
  if (trimmed.empty()) return {};
  sqlite::Statement insert = ZELT_TRY(store.writer.prepare(
      "INSERT INTO recall_log (key_text, key_hash, source_type, agent_id, created_at) VALUES (?1, ?2, ?3, ?4, ?5)"));
  ZELT_TRY(insert.bind(1, base::prefix_chars(trimmed, kRecallTextChars)));
  ZELT_TRY(insert.bind(2, recall_key_hash(trimmed)));
  ZELT_TRY(insert.bind(3, source_type));
  ZELT_TRY(insert.bind(4, agent_id));
  ZELT_TRY(insert.bind(5, store_now(now)));
  return insert.run();
}

}  // namespace zelt::memory_store
