#include "memory-store/dreams.hpp"

#include "memory-store/store_time.hpp"

namespace zelt::memory_store {

Result<std::int64_t> stage_dream(MemoryStore& store, std::string_view agent_id, std::string_view summary,
                                 std::string_view detail, double score, std::optional<std::int64_t> now) {
  sqlite::Statement insert = ZELT_TRY(store.writer.prepare(
      "INSERT INTO dream_staging (agent_id, summary, detail, score, status, created_at) VALUES (?1, ?2, ?3, ?4, "
      "'pending', ?5)"));
  ZELT_TRY(insert.bind(1, agent_id));
  ZELT_TRY(insert.bind(2, summary));
  ZELT_TRY(insert.bind(3, detail));
  ZELT_TRY(insert.bind(4, score));
  ZELT_TRY(insert.bind(5, store_now(now)));
  ZELT_TRY(insert.run());
  return store.writer.last_insert_rowid();
}

Result<void> mark_dream_staging(MemoryStore& store, std::int64_t id, std::string_view status) {
  sqlite::Statement update = ZELT_TRY(store.writer.prepare("UPDATE dream_staging SET status = ?1 WHERE id = ?2"));
  ZELT_TRY(update.bind(1, status));
  ZELT_TRY(update.bind(2, id));
  return update.run();
}

Result<std::vector<DreamStagingEntry>> pending_dream_staging(MemoryStore& store, std::int64_t limit) {
  sqlite::Statement select = ZELT_TRY(store.writer.prepare(
      "SELECT id, agent_id, summary, detail, score, status, created_at FROM dream_staging WHERE status = 'pending' "
      "ORDER BY score DESC, id DESC LIMIT ?1"));
  ZELT_TRY(select.bind(1, limit));
  std::vector<DreamStagingEntry> out;
  while (ZELT_TRY(select.step())) {
    DreamStagingEntry entry;
    entry.id = ZELT_TRY(select.int64(0));
    entry.agent_id = ZELT_TRY(select.text(1));
    entry.summary = ZELT_TRY(select.text(2));
    entry.detail = ZELT_TRY(select.text(3));
    entry.score = select.real(4);
    entry.status = ZELT_TRY(select.text(5));
    entry.created_at = ZELT_TRY(select.int64(6));
    out.push_back(std::move(entry));
  }
  return out;
}

Result<std::int64_t> record_dream_promotion(MemoryStore& store, std::string_view agent_id, std::string_view summary,
                                            std::string_view detail, std::string_view target_type,
                                            std::optional<std::int64_t> target_id, double score,
                                            std::string_view phase, std::optional<std::int64_t> now) {
  sqlite::Statement insert = ZELT_TRY(store.writer.prepare(
      "INSERT INTO dream_promotions (agent_id, summary, detail, target_type, target_id, score, phase, created_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)"));
  ZELT_TRY(insert.bind(1, agent_id));
  ZELT_TRY(insert.bind(2, summary));
  ZELT_TRY(insert.bind(3, detail));
  ZELT_TRY(insert.bind(4, target_type));
  if (target_id) {
    ZELT_TRY(insert.bind(5, *target_id));
  } else {
    ZELT_TRY(insert.bind_null(5));
  }
  ZELT_TRY(insert.bind(6, score));
  ZELT_TRY(insert.bind(7, phase));
  ZELT_TRY(insert.bind(8, store_now(now)));
  ZELT_TRY(insert.run());
  return store.writer.last_insert_rowid();
}

Result<std::vector<DreamPromotion>> list_dream_promotions(MemoryStore& store, std::int64_t limit) {
  sqlite::Statement select = ZELT_TRY(store.writer.prepare(
      "SELECT id, agent_id, summary, detail, target_type, target_id, score, phase, created_at FROM dream_promotions "
      "ORDER BY id DESC LIMIT ?1"));
  ZELT_TRY(select.bind(1, limit));
  std::vector<DreamPromotion> out;
  while (ZELT_TRY(select.step())) {
    DreamPromotion entry;
    entry.id = ZELT_TRY(select.int64(0));
    entry.agent_id = ZELT_TRY(select.text(1));
    entry.summary = ZELT_TRY(select.text(2));
    entry.detail = ZELT_TRY(select.text(3));
    entry.target_type = ZELT_TRY(select.text(4));
    if (select.column_type(5) != sqlite::ColumnType::Null) entry.target_id = ZELT_TRY(select.int64(5));
    entry.score = select.real(6);
    entry.phase = ZELT_TRY(select.text(7));
    entry.created_at = ZELT_TRY(select.int64(8));
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace zelt::memory_store
