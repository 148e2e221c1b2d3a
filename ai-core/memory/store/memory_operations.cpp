#include "memory/store/memory_operations.hpp"

#include "memory-store/chunks.hpp"
#include "memory-store/dreams.hpp"
#include "memory-store/remote/remote_operations.hpp"
#include "memory-store/status.hpp"
#include "memory-store/worklog.hpp"

namespace zelt::memory {

namespace ms = memory_store;
namespace remote = memory_store::remote;

// Each operation names its local form (on `s`, the store) and its remote form (on `c`, the client).
#define ZELT_MEMORY_DISPATCH(local_call, remote_call)                                              \
  return dispatch_memory_operation(                                                                \
      b, [&](ms::MemoryStore& s) { return local_call; },                                           \
      [&](const ms::RemoteMemoryClient& c) { return remote_call; })

// ---- notes ----

Result<std::int64_t> memory_add_note(const MemoryBackend& b, std::string_view type, std::string_view summary,
                                     std::string_view detail, std::string_view agent_id, double importance,
                                     const std::optional<std::string>& project_root, std::string_view scope) {
  ZELT_MEMORY_DISPATCH(ms::add_note(s, type, summary, detail, agent_id, importance, project_root, scope),
                       remote::memory_add_note(c, type, summary, detail, agent_id, importance, project_root, scope));
}

Result<std::int64_t> memory_add_note_general(const MemoryBackend& b, std::string_view type, std::string_view summary,
                                             std::string_view detail, std::string_view agent_id, double importance) {
  ZELT_MEMORY_DISPATCH(ms::add_note_general(s, type, summary, detail, agent_id, importance),
                       remote::memory_add_note_general(c, type, summary, detail, agent_id, importance));
}

Result<std::vector<ms::NoteEntry>> memory_search_notes(const MemoryBackend& b, std::string_view query,
                                                       std::string_view agent_id, std::size_t limit,
                                                       const std::optional<std::string>& project_root) {
  ZELT_MEMORY_DISPATCH(ms::search_notes(s, query, agent_id, limit, project_root),
                       remote::memory_search_notes(c, query, agent_id, limit, project_root));
}

Result<std::vector<ms::NoteEntry>> memory_notes_by_type(const MemoryBackend& b, std::string_view type,
                                                        std::string_view agent_id, std::size_t limit,
                                                        const std::optional<std::string>& project_root) {
  ZELT_MEMORY_DISPATCH(ms::notes_by_type(s, type, agent_id, limit, project_root),
                       remote::memory_notes_by_type(c, type, agent_id, limit, project_root));
}

Result<std::vector<ms::NoteEntry>> memory_recent_notes_filtered(const MemoryBackend& b, std::string_view agent_id,
                                                                std::int64_t since, double max_importance,
                                                                std::int64_t limit) {
  ZELT_MEMORY_DISPATCH(ms::recent_notes_filtered(s, agent_id, since, max_importance, limit),
                       remote::memory_recent_notes_filtered(c, agent_id, since, max_importance, limit));
}

Result<bool> memory_supersede_note(const MemoryBackend& b, std::int64_t old_id, std::int64_t new_id) {
  ZELT_MEMORY_DISPATCH(ms::supersede_note(s, old_id, new_id), remote::memory_supersede_note(c, old_id, new_id));
}

std::optional<ms::SimilarNote> memory_find_similar_notes(const MemoryBackend& b, std::string_view type,
                                                         std::string_view agent_id, std::string_view text,
                                                         float threshold,
                                                         const std::optional<std::string>& project_root,
                                                         std::optional<std::int64_t> excluded_id) {
  ZELT_MEMORY_DISPATCH(ms::most_similar_note(s, type, agent_id, text, threshold, project_root, excluded_id),
                       ((void)c, std::optional<ms::SimilarNote>{}));
}

Result<std::int64_t> memory_clear_notes(const MemoryBackend& b, std::string_view agent_id) {
  ZELT_MEMORY_DISPATCH(ms::clear_notes(s, agent_id), remote::memory_clear_notes(c, agent_id));
}

// ---- recall log ----

Result<void> memory_record_recall(const MemoryBackend& b, std::string_view key_text, std::string_view source_type,
                                  std::string_view agent_id) {
  ZELT_MEMORY_DISPATCH(ms::record_recall(s, key_text, source_type, agent_id),
                       remote::memory_record_recall(c, key_text, source_type, agent_id));
}

Result<std::uint32_t> memory_recall_count(const MemoryBackend& b, std::string_view key_text) {
  ZELT_MEMORY_DISPATCH(ms::recall_count(s, key_text), remote::memory_recall_count(c, key_text));
}

// ---- knowledge ----

Result<std::int64_t> memory_add_knowledge(const MemoryBackend& b, std::string_view summary, std::string_view detail,
                                          std::string_view source_agent, double importance,
                                          std::optional<std::int32_t> sensitivity,
                                          const std::optional<std::string>& project_root, std::string_view scope) {
  ZELT_MEMORY_DISPATCH(
      ms::add_knowledge(s, summary, detail, source_agent, importance, sensitivity, project_root, scope),
      remote::memory_add_knowledge(c, summary, detail, source_agent, importance, sensitivity, project_root, scope));
}

Result<std::int64_t> memory_add_knowledge_general(const MemoryBackend& b, std::string_view summary,
                                                  std::string_view detail, std::string_view source_agent,
                                                  double importance, std::optional<std::int32_t> sensitivity) {
  ZELT_MEMORY_DISPATCH(ms::add_knowledge_general(s, summary, detail, source_agent, importance, sensitivity),
                       remote::memory_add_knowledge_general(c, summary, detail, source_agent, importance, sensitivity));
}

Result<void> memory_update_knowledge(const MemoryBackend& b, std::int64_t id, std::string_view summary,
                                     std::string_view detail, std::optional<double> importance,
                                     std::optional<std::int32_t> sensitivity) {
  ZELT_MEMORY_DISPATCH(ms::update_knowledge(s, id, summary, detail, importance, sensitivity),
                       remote::memory_update_knowledge(c, id, summary, detail, importance, sensitivity));
}

Result<bool> memory_delete_knowledge(const MemoryBackend& b, std::int64_t id) {
  ZELT_MEMORY_DISPATCH(ms::delete_knowledge(s, id), remote::memory_delete_knowledge(c, id));
}

Result<std::int64_t> memory_delete_knowledge_batch(const MemoryBackend& b, std::span<const std::int64_t> ids) {
  ZELT_MEMORY_DISPATCH(ms::delete_knowledge_batch(s, ids), remote::memory_delete_knowledge_batch(c, ids));
}

Result<std::vector<ms::KnowledgeEntry>> memory_list_knowledge(const MemoryBackend& b, std::int64_t limit,
                                                              std::int64_t offset) {
  ZELT_MEMORY_DISPATCH(ms::list_knowledge(s, limit, offset), remote::memory_list_knowledge(c, limit, offset));
}

Result<std::vector<ms::KnowledgeEntry>> memory_top_knowledge_all(const MemoryBackend& b, std::int64_t limit) {
  ZELT_MEMORY_DISPATCH(ms::top_knowledge(s, limit), remote::memory_top_knowledge_all(c, limit));
}

Result<std::vector<ms::KnowledgeEntry>> memory_top_knowledge(const MemoryBackend& b, std::int64_t limit,
                                                             const std::optional<std::string>& project_root) {
  ZELT_MEMORY_DISPATCH(ms::top_knowledge_for_project(s, limit, project_root),
                       remote::memory_top_knowledge(c, limit, project_root));
}

Result<std::vector<ms::KnowledgeEntry>> memory_search_knowledge_all(const MemoryBackend& b, std::string_view query,
                                                                    std::size_t limit) {
  ZELT_MEMORY_DISPATCH(ms::search_knowledge_all(s, query, limit), remote::memory_search_knowledge_all(c, query, limit));
}

Result<std::vector<ms::KnowledgeEntry>> memory_search_knowledge(const MemoryBackend& b, std::string_view query,
                                                                std::size_t limit,
                                                                const std::optional<std::string>& project_root) {
  ZELT_MEMORY_DISPATCH(ms::search_knowledge_for_project(s, query, limit, project_root),
                       remote::memory_search_knowledge(c, query, limit, project_root));
}

std::size_t memory_archive_knowledge_over_capacity(const MemoryBackend& b, std::size_t max_entries) {
  ZELT_MEMORY_DISPATCH(ms::archive_knowledge_over_capacity(s, max_entries), ((void)c, std::size_t{0}));
}

Result<std::vector<ms::KnowledgeArchiveEntry>> memory_list_knowledge_archive(const MemoryBackend& b,
                                                                             std::int64_t limit) {
  ZELT_MEMORY_DISPATCH(ms::list_knowledge_archive(s, limit), remote::memory_list_knowledge_archive(c, limit));
}

Result<bool> memory_restore_knowledge(const MemoryBackend& b, std::int64_t archive_id) {
  ZELT_MEMORY_DISPATCH(ms::restore_knowledge(s, archive_id), remote::memory_restore_knowledge(c, archive_id));
}

// ---- project chunks ----

Result<void> memory_upsert_chunk(const MemoryBackend& b, const ms::ChunkUpsert& chunk) {
  ZELT_MEMORY_DISPATCH(ms::upsert_chunk(s, chunk.project_id, chunk.path, static_cast<std::int64_t>(chunk.line_start),
                                        static_cast<std::int64_t>(chunk.line_end), chunk.content,
                                        static_cast<std::int64_t>(chunk.mtime), chunk.content_hash),
                       remote::memory_upsert_chunk(c, chunk));
}

Result<std::size_t> memory_upsert_chunks_batch(const MemoryBackend& b, std::span<const ms::ChunkUpsert> chunks) {
  ZELT_MEMORY_DISPATCH(ms::upsert_chunks_batch(s, chunks), remote::memory_upsert_chunks_batch(c, chunks));
}

Result<std::int64_t> memory_clear_project(const MemoryBackend& b, std::string_view project_id) {
  ZELT_MEMORY_DISPATCH(ms::clear_project(s, project_id), remote::memory_clear_project(c, project_id));
}

Result<std::vector<ms::SearchHit>> memory_search_chunks(const MemoryBackend& b,
                                                        const std::optional<std::string>& project_id,
                                                        std::string_view query, std::size_t k) {
  ZELT_MEMORY_DISPATCH(ms::search_chunks(s, project_id, query, k), remote::memory_search_chunks(c, project_id, query, k));
}

// ---- spills ----

Result<std::int64_t> memory_spill_with_file(const MemoryBackend& b, std::string_view agent_id,
                                            std::string_view tool_name, std::string_view summary,
                                            std::string_view content, const std::optional<ms::FileStamp>& stamp) {
  ZELT_MEMORY_DISPATCH(ms::add_spill_with_file(s, agent_id, tool_name, summary, content, stamp),
                       remote::memory_spill_with_file(c, agent_id, tool_name, summary, content, stamp));
}

Result<std::int64_t> memory_add_spill(const MemoryBackend& b, std::string_view agent_id, std::string_view tool_name,
                                      std::string_view summary, std::string_view content) {
  ZELT_MEMORY_DISPATCH(ms::add_spill(s, agent_id, tool_name, summary, content),
                       remote::memory_add_spill(c, agent_id, tool_name, summary, content));
}

Result<ms::SpillContent> memory_fetch_spill(const MemoryBackend& b, std::int64_t id) {
  ZELT_MEMORY_DISPATCH(ms::fetch_spill(s, id), remote::memory_fetch_spill(c, id));
}

std::optional<std::string> memory_fetch_spill_by_hash(const MemoryBackend& b, std::string_view content_hash) {
  ZELT_MEMORY_DISPATCH(ms::fetch_spill_by_hash(s, content_hash), remote::memory_fetch_spill_by_hash(c, content_hash));
}

std::optional<ms::FileSpill> memory_find_file_spill(const MemoryBackend& b, const std::filesystem::path& path,
                                                    std::int64_t mtime_ns, std::uint64_t len) {
  ZELT_MEMORY_DISPATCH(ms::find_file_spill(s, path, mtime_ns, len),
                       remote::memory_find_file_spill(c, path, mtime_ns, len));
}

Result<std::vector<ms::Row>> memory_recent_spilled_files(const MemoryBackend& b, std::string_view agent_id,
                                                         std::int64_t limit) {
  ZELT_MEMORY_DISPATCH(ms::recent_spilled_files(s, agent_id, limit),
                       remote::memory_recent_spilled_files(c, agent_id, limit));
}

std::int64_t memory_invalidate_file_spills(const MemoryBackend& b, const std::filesystem::path& path) {
  ZELT_MEMORY_DISPATCH(ms::invalidate_file_spills(s, path), remote::memory_invalidate_file_spills(c, path));
}

// ---- work log ----

Result<void> memory_add_worklog(const MemoryBackend& b, std::string_view agent_id, std::string_view project_id,
                                std::uint64_t turn_start, std::uint64_t turn_end, std::string_view summary) {
  ZELT_MEMORY_DISPATCH(ms::add_worklog(s, agent_id, project_id, turn_start, turn_end, summary),
                       remote::memory_add_worklog(c, agent_id, project_id, turn_start, turn_end, summary));
}

Result<std::vector<ms::WorklogEntry>> memory_recent_worklog_project(const MemoryBackend& b, std::string_view agent_id,
                                                                    std::string_view project_id, std::int64_t limit) {
  ZELT_MEMORY_DISPATCH(ms::recent_worklog_for_project(s, agent_id, project_id, limit),
                       remote::memory_recent_worklog_project(c, agent_id, project_id, limit));
}

Result<std::vector<ms::WorklogEntry>> memory_recent_worklog(const MemoryBackend& b, std::string_view agent_id,
                                                            std::int64_t limit) {
  ZELT_MEMORY_DISPATCH(ms::recent_worklog(s, agent_id, limit), remote::memory_recent_worklog(c, agent_id, limit));
}

// ---- dreaming ----

Result<std::int64_t> memory_stage_dream(const MemoryBackend& b, std::string_view agent_id, std::string_view summary,
                                        std::string_view detail, double score) {
  ZELT_MEMORY_DISPATCH(ms::stage_dream(s, agent_id, summary, detail, score),
                       remote::memory_stage_dream(c, agent_id, summary, detail, score));
}

Result<void> memory_mark_dream_staging(const MemoryBackend& b, std::int64_t id, std::string_view status) {
  ZELT_MEMORY_DISPATCH(ms::mark_dream_staging(s, id, status), remote::memory_mark_dream_staging(c, id, status));
}

Result<std::vector<ms::DreamStagingEntry>> memory_pending_dream_staging(const MemoryBackend& b, std::int64_t limit) {
  ZELT_MEMORY_DISPATCH(ms::pending_dream_staging(s, limit), remote::memory_pending_dream_staging(c, limit));
}

Result<std::int64_t> memory_record_dream_promotion(const MemoryBackend& b, std::string_view agent_id,
                                                   std::string_view summary, std::string_view detail,
                                                   std::string_view target_type,
                                                   std::optional<std::int64_t> target_id, double score,
                                                   std::string_view phase) {
  ZELT_MEMORY_DISPATCH(
      ms::record_dream_promotion(s, agent_id, summary, detail, target_type, target_id, score, phase),
      remote::memory_record_dream_promotion(c, agent_id, summary, detail, target_type, target_id, score, phase));
}

Result<std::vector<ms::DreamPromotion>> memory_list_dream_promotions(const MemoryBackend& b, std::int64_t limit) {
  ZELT_MEMORY_DISPATCH(ms::list_dream_promotions(s, limit), remote::memory_list_dream_promotions(c, limit));
}

// ---- meta, status and upkeep ----

Result<ms::MemoryStatus> memory_store_status(const MemoryBackend& b) {
  ZELT_MEMORY_DISPATCH(ms::store_status(s), remote::memory_store_status(c));
}

Result<std::optional<std::string>> memory_get_meta(const MemoryBackend& b, std::string_view key) {
  ZELT_MEMORY_DISPATCH(ms::get_meta(s, key), remote::memory_get_meta(c, key));
}

Result<void> memory_set_meta(const MemoryBackend& b, std::string_view key, std::string_view value) {
  ZELT_MEMORY_DISPATCH(ms::set_meta(s, key, value), remote::memory_set_meta(c, key, value));
}

void memory_auto_cleanup(const MemoryBackend& b, std::string_view agent_id) {
  ZELT_MEMORY_DISPATCH(ms::auto_cleanup(s, agent_id), remote::memory_auto_cleanup(c, agent_id));
}

#undef ZELT_MEMORY_DISPATCH

}  // namespace zelt::memory
