#include "memory-store/knowledge.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/early_log.hpp"
#include "base/utf8.hpp"
#include "memory-store/embed.hpp"
#include "memory-store/store_time.hpp"
#include "memory-store/tokens.hpp"

namespace zelt::memory_store {

namespace {

constexpr std::string_view kListColumns =
    "id, summary, detail, source_agent, hit_count, importance, last_accessed, access_count, decay_rate, created_at, "
    "COALESCE(sensitivity, 0), project_root, COALESCE(scope, 'general')";

constexpr std::string_view kSearchColumns =
    "id, summary, detail, source_agent, hit_count, COALESCE(importance, 0.6), COALESCE(last_accessed, 0), "
    "COALESCE(access_count, 0), COALESCE(decay_rate, 0.005), created_at, COALESCE(sensitivity, 0), "
    "COALESCE(project_root, ''), COALESCE(scope, 'general'), embedding";

constexpr std::string_view kScopeFilter = "scope = 'general' OR (scope = 'project' AND project_root = ?1)";

std::string entry_text(std::string_view summary, std::string_view detail) {
  std::string text(summary);
  text += ' ';
  text += detail;
  return text;
}

double clamp_importance(double importance) { return std::clamp(importance, 0.0, 1.0); }

std::int32_t sensitivity_of(std::optional<std::int32_t> given, std::string_view summary, std::string_view detail) {
  if (given) return *given;
  return looks_sensitive(summary, detail) ? 1 : 0;
}

Result<KnowledgeEntry> read_entry(const sqlite::Statement& row) {
  KnowledgeEntry entry;
  entry.id = ZELT_TRY(row.int64(0));
  entry.summary = ZELT_TRY(row.text(1));
  entry.detail = ZELT_TRY(row.text(2));
  entry.source_agent = ZELT_TRY(row.text(3));
  entry.hit_count = ZELT_TRY(row.int64(4));
  entry.importance = row.real(5);
  entry.last_accessed = ZELT_TRY(row.int64(6));
  entry.access_count = ZELT_TRY(row.int64(7));
  entry.decay_rate = row.real(8);
  entry.created_at = ZELT_TRY(row.int64(9));
  entry.sensitivity = static_cast<std::int32_t>(ZELT_TRY(row.int64(10)));
  if (row.column_type(11) != sqlite::ColumnType::Null) {
    std::string root = ZELT_TRY(row.text(11));
    if (!root.empty()) entry.project_root = std::move(root);
  }
  entry.scope = ZELT_TRY(row.text(12));
  return entry;
}

Result<std::vector<KnowledgeEntry>> read_entries(sqlite::Statement& statement) {
  std::vector<KnowledgeEntry> out;
  while (ZELT_TRY(statement.step())) out.push_back(ZELT_TRY(read_entry(statement)));
  return out;
}

std::optional<std::string> project_text(const std::optional<std::string>& project) {
  if (!project) return std::string();
  return std::string(base::trim_unicode_space(*project));
}

Result<void> bind_embedding(sqlite::Statement& statement, int index, const Embedding& vector) {
  const std::string blob = embedding_to_blob(vector);
  return statement.bind_blob(index, std::as_bytes(std::span(blob.data(), blob.size())));
}

}  // namespace

Result<std::int64_t> add_knowledge(MemoryStore& store, std::string_view summary, std::string_view detail,
                                   std::string_view source_agent, double importance,
                                   std::optional<std::int32_t> sensitivity,
                                   const std::optional<std::string>& project_root, std::string_view scope,
                                   std::optional<std::int64_t> now) {
  const Embedding vector = ZELT_TRY(embed_passage(store.embedder, entry_text(summary, detail)));
  std::optional<std::string> root;
  if (project_root) {
    const std::string_view trimmed = base::trim_unicode_space(*project_root);
    if (!trimmed.empty()) root = std::string(trimmed);
  }
  const std::string_view stored_scope = scope == "project" && root ? "project" : "general";
  sqlite::Statement insert = ZELT_TRY(store.writer.prepare(
      "INSERT INTO knowledge (summary, detail, embedding, source_agent, created_at, importance, sensitivity, "
      "project_root, scope) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)"));
  ZELT_TRY(insert.bind(1, summary));
  ZELT_TRY(insert.bind(2, detail));
  ZELT_TRY(bind_embedding(insert, 3, vector));
  ZELT_TRY(insert.bind(4, source_agent));
  ZELT_TRY(insert.bind(5, store_now(now)));
  ZELT_TRY(insert.bind(6, clamp_importance(importance)));
  ZELT_TRY(insert.bind(7, static_cast<std::int64_t>(sensitivity_of(sensitivity, summary, detail))));
  ZELT_TRY(insert.bind(8, root));
  ZELT_TRY(insert.bind(9, stored_scope));
  ZELT_TRY(insert.run());
  return store.writer.last_insert_rowid();
}

Result<std::int64_t> add_knowledge_general(MemoryStore& store, std::string_view summary, std::string_view detail,
                                           std::string_view source_agent, double importance,
                                           std::optional<std::int32_t> sensitivity, std::optional<std::int64_t> now) {
  return add_knowledge(store, summary, detail, source_agent, importance, sensitivity, std::nullopt, "general", now);
}

Result<void> update_knowledge(MemoryStore& store, std::int64_t id, std::string_view summary, std::string_view detail,
                              std::optional<double> importance, std::optional<std::int32_t> sensitivity) {
  const Embedding vector = ZELT_TRY(embed_passage(store.embedder, entry_text(summary, detail)));
  double stored_importance = 0.6;
  if (importance) {
    stored_importance = clamp_importance(*importance);
  } else if (auto current = store.writer.prepare("SELECT importance FROM knowledge WHERE id = ?1");
             current && current->bind(1, id)) {
    auto row = current->step();
    if (row && *row && current->column_type(0) != sqlite::ColumnType::Null) stored_importance = current->real(0);
  }
  sqlite::Statement update = ZELT_TRY(store.writer.prepare(
      "UPDATE knowledge SET summary = ?1, detail = ?2, embedding = ?3, importance = ?4, sensitivity = ?5 "
      "WHERE id = ?6"));
  ZELT_TRY(update.bind(1, summary));
  ZELT_TRY(update.bind(2, detail));
  ZELT_TRY(bind_embedding(update, 3, vector));
  ZELT_TRY(update.bind(4, stored_importance));
  ZELT_TRY(update.bind(5, static_cast<std::int64_t>(sensitivity_of(sensitivity, summary, detail))));
  ZELT_TRY(update.bind(6, id));
  ZELT_TRY(update.run());
  if (store.writer.changes() == 0) return std::unexpected(Error::format("知识条目 id={} 不存在", id));
  return {};
}

Result<bool> delete_knowledge(MemoryStore& store, std::int64_t id) {
  sqlite::Statement remove = ZELT_TRY(store.writer.prepare("DELETE FROM knowledge WHERE id = ?1"));
  ZELT_TRY(remove.bind(1, id));
  ZELT_TRY(remove.run());
  return store.writer.changes() > 0;
}

Result<std::int64_t> delete_knowledge_batch(MemoryStore& store, std::span<const std::int64_t> ids) {
  if (ids.empty()) return 0;
  std::string placeholders;
  for (std::size_t i = 0; i < ids.size(); ++i) placeholders += i ? ",?" : "?";
  sqlite::Statement remove =
      ZELT_TRY(store.writer.prepare(fmt::format("DELETE FROM knowledge WHERE id IN ({})", placeholders)));
  for (std::size_t i = 0; i < ids.size(); ++i) ZELT_TRY(remove.bind(static_cast<int>(i + 1), ids[i]));
  ZELT_TRY(remove.run());
  return store.writer.changes();
}

Result<std::vector<KnowledgeEntry>> list_knowledge(MemoryStore& store, std::int64_t limit, std::int64_t offset) {
  sqlite::Statement select = ZELT_TRY(store.writer.prepare(
      fmt::format("SELECT {} FROM knowledge ORDER BY id DESC LIMIT ?1 OFFSET ?2", kListColumns)));
  ZELT_TRY(select.bind(1, limit));
  ZELT_TRY(select.bind(2, offset));
  return read_entries(select);
}

Result<std::vector<KnowledgeEntry>> top_knowledge_scoped(MemoryStore& store, std::int64_t limit,
                                                         const std::optional<std::string>& project) {
  const std::string filter = project ? fmt::format("WHERE {} ", kScopeFilter) : std::string();
  sqlite::Statement select = ZELT_TRY(store.writer.prepare(
      fmt::format("SELECT {} FROM knowledge {}ORDER BY importance DESC, hit_count DESC, id DESC LIMIT ?2",
                  kListColumns, filter)));
  if (project) ZELT_TRY(select.bind(1, *project));
  ZELT_TRY(select.bind(2, limit));
  return read_entries(select);
}

Result<std::vector<KnowledgeEntry>> top_knowledge(MemoryStore& store, std::int64_t limit) {
  return top_knowledge_scoped(store, limit, std::nullopt);
}

Result<std::vector<KnowledgeEntry>> top_knowledge_for_project(MemoryStore& store, std::int64_t limit,
                                                              const std::optional<std::string>& project) {
  return top_knowledge_scoped(store, limit, project_text(project));
}

Result<std::vector<KnowledgeEntry>> search_knowledge(MemoryStore& store, std::string_view query, std::size_t limit,
                                                     const std::optional<std::string>& project,
                                                     std::optional<std::int64_t> now) {
  const Embedding query_vector = ZELT_TRY(embed_query(store.embedder, query));
  struct Read {
    KnowledgeEntry entry;
    std::string embedding;
  };
  std::vector<Read> rows;
  {
    const std::string filter = project ? fmt::format(" WHERE {}", kScopeFilter) : std::string();
    sqlite::Statement select =
        ZELT_TRY(store.writer.prepare(fmt::format("SELECT {} FROM knowledge{}", kSearchColumns, filter)));
    if (project) ZELT_TRY(select.bind(1, *project));
    while (ZELT_TRY(select.step())) {
      KnowledgeEntry entry = ZELT_TRY(read_entry(select));
      rows.push_back({std::move(entry), select.blob(13)});
    }
  }
  const std::int64_t at = store_now(now);
  struct Scored {
    float score;
    KnowledgeEntry entry;
  };
  std::vector<Scored> kept;
  for (Read& row : rows) {
    const float cosine = cosine_similarity(query_vector, blob_to_embedding(row.embedding));
    std::string text = row.entry.summary;
    text += '\n';
    text += row.entry.detail;
    const float lexical = lexical_score(query, text);
    if (cosine < kKnowledgeMinCosine && lexical < kKnowledgeMinLexical) continue;
    const double age = static_cast<double>(saturating_age(at, row.entry.last_accessed));
    const double score = static_cast<double>(lexical) + (1.0 / (1.0 + row.entry.decay_rate * age)) *
                                                            row.entry.importance * static_cast<double>(cosine);
    kept.push_back({static_cast<float>(score), std::move(row.entry)});
  }
  std::stable_sort(kept.begin(), kept.end(), [](const Scored& a, const Scored& b) { return a.score > b.score; });
  if (kept.size() > limit) kept.resize(limit);
  std::vector<KnowledgeEntry> out;
  out.reserve(kept.size());
  for (Scored& scored : kept) {
    if (auto update = store.writer.prepare(
            "UPDATE knowledge SET hit_count = hit_count + 1, access_count = access_count + 1, last_accessed = ?1 "
            "WHERE id = ?2")) {
      if (update->bind(1, at) && update->bind(2, scored.entry.id)) (void)update->run();
    }
    out.push_back(std::move(scored.entry));
  }
  return out;
}

Result<std::vector<KnowledgeEntry>> search_knowledge_all(MemoryStore& store, std::string_view query,
                                                         std::size_t limit, std::optional<std::int64_t> now) {
  return search_knowledge(store, query, limit, std::nullopt, now);
}

Result<std::vector<KnowledgeEntry>> search_knowledge_for_project(MemoryStore& store, std::string_view query,
                                                                 std::size_t limit,
                                                                 const std::optional<std::string>& project,
                                                                 std::optional<std::int64_t> now) {
  return search_knowledge(store, query, limit, project_text(project), now);
}

std::size_t archive_knowledge_over_capacity(MemoryStore& store, std::size_t max_entries,
                                            std::optional<std::int64_t> now) {
  if (max_entries == 0) max_entries = 1;
  std::int64_t count = 0;
  if (auto counted = store.writer.prepare("SELECT COUNT(*) FROM knowledge")) {
    auto row = counted->step();
    if (row && *row) count = counted->int64(0).value_or(0);
  }
  if (count <= static_cast<std::int64_t>(max_entries)) return 0;
  const std::int64_t excess = count - static_cast<std::int64_t>(max_entries);
  const std::int64_t at = store_now(now);
  std::vector<std::int64_t> ids;
  {
    auto select = store.writer.prepare(
        "SELECT id FROM knowledge ORDER BY COALESCE(access_count, 0) ASC, created_at ASC LIMIT ?1");
    if (!select || !select->bind(1, excess)) return 0;
    while (true) {
      auto row = select->step();
      if (!row || !*row) break;
      if (auto id = select->int64(0)) ids.push_back(*id);
    }
  }
  std::size_t archived = 0;
  for (const std::int64_t id : ids) {
    auto copy = store.writer.prepare(
        "INSERT INTO knowledge_archive (summary, detail, embedding, source_agent, created_at, hit_count, importance, "
        "last_accessed, access_count, decay_rate, sensitivity, project_root, scope, archived_at, orig_id) "
        "SELECT summary, detail, embedding, source_agent, created_at, hit_count, importance, last_accessed, "
        "access_count, decay_rate, sensitivity, project_root, scope, ?1, id FROM knowledge WHERE id = ?2");
    if (!copy || !copy->bind(1, at) || !copy->bind(2, id) || !copy->run() || store.writer.changes() == 0) continue;
    auto remove = store.writer.prepare("DELETE FROM knowledge WHERE id = ?1");
    if (remove && remove->bind(1, id) && remove->run()) ++archived;
  }
  if (archived > 0)
    base::push_log_ring("WARN", "ai.memory",
                        fmt::format("知识库超容量，已归档 {} 条（上限 {}，可在 knowledge_archive 查回）", archived,
                                    max_entries));
  return archived;
}

Result<std::vector<KnowledgeArchiveEntry>> list_knowledge_archive(MemoryStore& store, std::int64_t limit) {
  sqlite::Statement select = ZELT_TRY(store.writer.prepare(
      "SELECT id, summary, detail, source_agent, importance, sensitivity, archived_at, orig_id FROM "
      "knowledge_archive ORDER BY archived_at DESC, id DESC LIMIT ?1"));
  ZELT_TRY(select.bind(1, limit));
  std::vector<KnowledgeArchiveEntry> out;
  while (ZELT_TRY(select.step())) {
    KnowledgeArchiveEntry entry;
    entry.id = ZELT_TRY(select.int64(0));
    entry.summary = ZELT_TRY(select.text(1));
    entry.detail = ZELT_TRY(select.text(2));
    entry.source_agent = ZELT_TRY(select.text(3));
    entry.importance = select.real(4);
    entry.sensitivity = static_cast<std::int32_t>(ZELT_TRY(select.int64(5)));
    entry.archived_at = ZELT_TRY(select.int64(6));
    if (select.column_type(7) != sqlite::ColumnType::Null) entry.orig_id = ZELT_TRY(select.int64(7));
    out.push_back(std::move(entry));
  }
  return out;
}

Result<bool> restore_knowledge(MemoryStore& store, std::int64_t archive_id, std::optional<std::int64_t> now) {
  sqlite::Statement copy = ZELT_TRY(store.writer.prepare(
      "INSERT INTO knowledge (summary, detail, embedding, source_agent, hit_count, importance, last_accessed, "
      "access_count, decay_rate, sensitivity, project_root, scope, created_at) SELECT summary, detail, embedding, "
      "source_agent, hit_count, importance, last_accessed, access_count, decay_rate, sensitivity, project_root, "
      "scope, ?1 FROM knowledge_archive WHERE id = ?2"));
  ZELT_TRY(copy.bind(1, store_now(now)));
  ZELT_TRY(copy.bind(2, archive_id));
  ZELT_TRY(copy.run());
  if (store.writer.changes() == 0) return false;
  sqlite::Statement remove = ZELT_TRY(store.writer.prepare("DELETE FROM knowledge_archive WHERE id = ?1"));
  ZELT_TRY(remove.bind(1, archive_id));
  ZELT_TRY(remove.run());
  return true;
}

}  // namespace zelt::memory_store
