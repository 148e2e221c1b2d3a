#include "memory-store/status.hpp"

#include <limits>

#include <fmt/format.h>

#include "base/early_log.hpp"
#include "memory-store/store_time.hpp"

namespace zelt::memory_store {

namespace {

Result<std::int64_t> count_rows(sqlite::Database& db, std::string_view sql) {
  sqlite::Statement statement = ZELT_TRY(db.prepare(sql));
  if (!ZELT_TRY(statement.step())) return 0;
  return statement.int64(0);
}

}  // namespace

Result<MemoryStatus> store_status(MemoryStore& store) {
  MemoryStatus status;
  status.chunk_count = static_cast<std::uint64_t>(ZELT_TRY(count_rows(store.writer, "SELECT COUNT(*) FROM chunks")));
  status.spill_count = static_cast<std::uint64_t>(ZELT_TRY(count_rows(store.writer, "SELECT COUNT(*) FROM spills")));
  status.knowledge_count =
      static_cast<std::uint64_t>(count_rows(store.writer, "SELECT COUNT(*) FROM knowledge").value_or(0));
  status.db_path = memory_db_path().string();
  return status;
}

void auto_cleanup(MemoryStore& store, std::string_view agent_id, std::optional<std::int64_t> now) {
  (void)auto_cleanup_checked(store, agent_id, now);
}

Result<void> auto_cleanup_checked(MemoryStore& store, std::string_view agent_id, std::optional<std::int64_t> now) {
  const std::int64_t at = store_now(now);
  const std::int64_t cutoff = at < kOldSpillAge ? 0 : at - kOldSpillAge;
  std::optional<Error> first;
  auto keep = [&first](Result<void> step) {
    if (!step && !first) first = std::move(step).error();
  };
  keep([&]() -> Result<void> {
    sqlite::Statement spills = ZELT_TRY(store.writer.prepare("DELETE FROM spills WHERE agent_id = ?1 AND created_at < ?2"));
    ZELT_TRY(spills.bind(1, agent_id));
    ZELT_TRY(spills.bind(2, cutoff));
    ZELT_TRY(spills.run());
    return {};
  }());
  keep([&]() -> Result<void> {
    sqlite::Statement worklog = ZELT_TRY(store.writer.prepare(
        "DELETE FROM worklog WHERE agent_id = ?1 AND id NOT IN (SELECT id FROM worklog WHERE agent_id = ?1 ORDER BY "
        "id DESC LIMIT 50)"));
    ZELT_TRY(worklog.bind(1, agent_id));
    ZELT_TRY(worklog.run());
    return {};
  }());
  keep([&]() -> Result<void> {
    ZELT_TRY(decay_notes(store, agent_id, kDecayAge, kDecayFactor, at));
    return {};
  }());
  keep([&]() -> Result<void> {
    ZELT_TRY(archive_low_importance_notes(store, agent_id, kArchiveThreshold, at));
    return {};
  }());
  if (first) return std::unexpected(std::move(*first));
  return {};
}

Result<std::int64_t> decay_notes(MemoryStore& store, std::string_view agent_id, std::int64_t age, double factor,
                                 std::optional<std::int64_t> now) {
  const std::int64_t at = store_now(now);
  std::int64_t threshold = 0;
  if (__builtin_sub_overflow(at, age, &threshold)) threshold = std::numeric_limits<std::int64_t>::min();
  sqlite::Statement update = ZELT_TRY(store.writer.prepare(
      "UPDATE notes SET importance = MAX(0.05, importance * ?1), last_decayed_at = ?4 WHERE agent_id = ?2 AND "
      "last_accessed > 0 AND last_accessed < ?3 AND (last_decayed_at = 0 OR last_decayed_at < ?3)"));
  ZELT_TRY(update.bind(1, factor));
  ZELT_TRY(update.bind(2, agent_id));
  ZELT_TRY(update.bind(3, threshold));
  ZELT_TRY(update.bind(4, at));
  ZELT_TRY(update.run());
  return store.writer.changes();
}

Result<std::int64_t> archive_low_importance_notes(MemoryStore& store, std::string_view agent_id, double threshold,
                                                  std::optional<std::int64_t> now) {
  const std::int64_t at = store_now(now);
  const std::string reason = fmt::format("重要性跌破 {}", threshold);
  // Copy and delete act on the same notes: one transaction, rolled back when either fails.
  sqlite::Transaction transaction = ZELT_TRY(sqlite::Transaction::begin(store.writer, sqlite::TransactionKind::Immediate));
  sqlite::Statement copy = ZELT_TRY(store.writer.prepare(
      "INSERT INTO notes_archive (type, summary, detail, embedding, agent_id, created_at, hit_count, importance, "
      "last_accessed, access_count, decay_rate, superseded_by, project_root, scope, archived_at, archive_reason, "
      "orig_id) SELECT type, summary, detail, embedding, agent_id, created_at, hit_count, importance, last_accessed, "
      "access_count, decay_rate, superseded_by, COALESCE(project_root, ''), COALESCE(scope, 'general'), ?3, ?4, id "
      "FROM notes WHERE agent_id = ?1 AND importance < ?2"));
  ZELT_TRY(copy.bind(1, agent_id));
  ZELT_TRY(copy.bind(2, threshold));
  ZELT_TRY(copy.bind(3, at));
  ZELT_TRY(copy.bind(4, reason));
  ZELT_TRY(copy.run());
  const std::int64_t copied = store.writer.changes();
  sqlite::Statement remove = ZELT_TRY(store.writer.prepare("DELETE FROM notes WHERE agent_id = ?1 AND importance < ?2"));
  ZELT_TRY(remove.bind(1, agent_id));
  ZELT_TRY(remove.bind(2, threshold));
  ZELT_TRY(remove.run());
  ZELT_TRY(transaction.commit());
  if (copied > 0)
    base::push_log_ring("WARN", "ai.memory",
                        fmt::format("{} 条笔记重要性跌破 {}，已归档到 notes_archive（可查回，未删除）", copied, threshold));
  return copied;
}

}  // namespace zelt::memory_store
