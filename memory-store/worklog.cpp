#include "memory-store/worklog.hpp"

#include <algorithm>

#include "memory-store/store_time.hpp"

namespace zelt::memory_store {

Result<void> add_worklog(MemoryStore& store, std::string_view agent_id, std::string_view project_id,
                         std::uint64_t turn_start, std::uint64_t turn_end, std::string_view summary,
                         std::optional<std::int64_t> now) {
  sqlite::Statement insert = ZELT_TRY(store.writer.prepare(
      "INSERT INTO worklog (agent_id, project_id, turn_start, turn_end, summary, created_at) VALUES (?1, ?2, ?3, ?4, "
      "?5, ?6)"));
  ZELT_TRY(insert.bind(1, agent_id));
  ZELT_TRY(insert.bind(2, project_id));
  ZELT_TRY(insert.bind(3, static_cast<std::int64_t>(turn_start)));
  ZELT_TRY(insert.bind(4, static_cast<std::int64_t>(turn_end)));
  ZELT_TRY(insert.bind(5, summary));
  ZELT_TRY(insert.bind(6, store_now(now)));
  return insert.run();
}

Result<std::vector<WorklogEntry>> recent_worklog_for_project(MemoryStore& store, std::string_view agent_id,
                                                             std::string_view project_id, std::int64_t limit) {
  const bool every = project_id == kAllProjects;
  sqlite::Statement select = ZELT_TRY(store.writer.prepare(
      every ? "SELECT id, agent_id, project_id, turn_start, turn_end, summary, created_at FROM worklog WHERE "
              "agent_id = ?1 ORDER BY id DESC LIMIT ?2"
            : "SELECT id, agent_id, project_id, turn_start, turn_end, summary, created_at FROM worklog WHERE "
              "agent_id = ?1 AND (project_id = ?2 OR project_id = '') ORDER BY id DESC LIMIT ?3"));
  ZELT_TRY(select.bind(1, agent_id));
  if (every) {
    ZELT_TRY(select.bind(2, limit));
  } else {
    ZELT_TRY(select.bind(2, project_id));
    ZELT_TRY(select.bind(3, limit));
  }
  std::vector<WorklogEntry> out;
  while (ZELT_TRY(select.step())) {
    WorklogEntry entry;
    entry.id = ZELT_TRY(select.int64(0));
    entry.agent_id = ZELT_TRY(select.text(1));
    entry.project_id = ZELT_TRY(select.text(2));
    entry.turn_start = static_cast<std::uint64_t>(ZELT_TRY(select.int64(3)));
    entry.turn_end = static_cast<std::uint64_t>(ZELT_TRY(select.int64(4)));
    entry.summary = ZELT_TRY(select.text(5));
    entry.created_at = ZELT_TRY(select.int64(6));
    out.push_back(std::move(entry));
  }
  std::reverse(out.begin(), out.end());
  return out;
}

Result<std::vector<WorklogEntry>> recent_worklog(MemoryStore& store, std::string_view agent_id, std::int64_t limit) {
  return recent_worklog_for_project(store, agent_id, kAllProjects, limit);
}

}  // namespace zelt::memory_store
