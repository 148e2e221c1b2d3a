// Every operation of the memory backend. Each takes the handle and the arguments of its local
// store operation and gives what that operation gives: on an Owned handle the store operation
// runs directly, on a Shared handle under the store's mutex (held for that one whole operation,
// embeddings and scoring included, and released on every path, an escaping exception too), on a
// Remote handle as the remote operation of the same name (memory-store/remote/). Errors pass
// through unchanged: the store's texts locally, the client's remotely. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "memory-store/knowledge.hpp"
#include "memory-store/notes.hpp"
#include "memory-store/records.hpp"
#include "memory-store/spills.hpp"
#include "memory/store/memory_backend.hpp"

namespace zelt::memory {

// Runs `local(MemoryStore&)` on an Owned or Shared handle (the latter under its mutex) or
// `remote(const RemoteMemoryClient&)` on a Remote one; both give the same type.
template <class Local, class Remote>
decltype(auto) dispatch_memory_operation(const MemoryBackend& backend, Local&& local, Remote&& remote) {
  if (const auto* shared = std::get_if<MemoryBackend::Shared>(&backend.kind)) {
    std::lock_guard lock(shared->store->mutex);
    return local(shared->store->store);
  }
  if (const auto* owned = std::get_if<MemoryBackend::Owned>(&backend.kind)) return local(*owned->store);
  return remote(std::get<MemoryBackend::Remote>(backend.kind).client);
}

// ---- notes ----
Result<std::int64_t> memory_add_note(const MemoryBackend& b, std::string_view type, std::string_view summary,
                                     std::string_view detail, std::string_view agent_id, double importance,
                                     const std::optional<std::string>& project_root, std::string_view scope);
Result<std::int64_t> memory_add_note_general(const MemoryBackend& b, std::string_view type, std::string_view summary,
                                             std::string_view detail, std::string_view agent_id, double importance);
Result<std::vector<memory_store::NoteEntry>> memory_search_notes(const MemoryBackend& b, std::string_view query,
                                                                 std::string_view agent_id, std::size_t limit,
                                                                 const std::optional<std::string>& project_root);
Result<std::vector<memory_store::NoteEntry>> memory_notes_by_type(const MemoryBackend& b, std::string_view type,
                                                                  std::string_view agent_id, std::size_t limit,
                                                                  const std::optional<std::string>& project_root);
Result<std::vector<memory_store::NoteEntry>> memory_recent_notes_filtered(const MemoryBackend& b,
                                                                          std::string_view agent_id,
                                                                          std::int64_t since, double max_importance,
                                                                          std::int64_t limit);
Result<bool> memory_supersede_note(const MemoryBackend& b, std::int64_t old_id, std::int64_t new_id);
// Local only: a Remote handle answers that there is no similar note, without a request.
// `excluded_id`: a note left out of the comparison (the one just written).
std::optional<memory_store::SimilarNote> memory_find_similar_notes(const MemoryBackend& b, std::string_view type,
                                                                   std::string_view agent_id, std::string_view text,
                                                                   float threshold,
                                                                   const std::optional<std::string>& project_root,
                                                                   std::optional<std::int64_t> excluded_id);
Result<std::int64_t> memory_clear_notes(const MemoryBackend& b, std::string_view agent_id);

// ---- recall log ----
Result<void> memory_record_recall(const MemoryBackend& b, std::string_view key_text, std::string_view source_type,
                                  std::string_view agent_id);
Result<std::uint32_t> memory_recall_count(const MemoryBackend& b, std::string_view key_text);

// ---- knowledge ----
Result<std::int64_t> memory_add_knowledge(const MemoryBackend& b, std::string_view summary, std::string_view detail,
                                          std::string_view source_agent, double importance,
                                          std::optional<std::int32_t> sensitivity,
                                          const std::optional<std::string>& project_root, std::string_view scope);
Result<std::int64_t> memory_add_knowledge_general(const MemoryBackend& b, std::string_view summary,
                                                  std::string_view detail, std::string_view source_agent,
                                                  double importance, std::optional<std::int32_t> sensitivity);
Result<void> memory_update_knowledge(const MemoryBackend& b, std::int64_t id, std::string_view summary,
                                     std::string_view detail, std::optional<double> importance,
                                     std::optional<std::int32_t> sensitivity);
Result<bool> memory_delete_knowledge(const MemoryBackend& b, std::int64_t id);
Result<std::int64_t> memory_delete_knowledge_batch(const MemoryBackend& b, std::span<const std::int64_t> ids);
Result<std::vector<memory_store::KnowledgeEntry>> memory_list_knowledge(const MemoryBackend& b, std::int64_t limit,
                                                                        std::int64_t offset);
// Every scope.
Result<std::vector<memory_store::KnowledgeEntry>> memory_top_knowledge_all(const MemoryBackend& b,
                                                                           std::int64_t limit);
// The general entries and the project's (the root trimmed; none or blank: the general ones).
Result<std::vector<memory_store::KnowledgeEntry>> memory_top_knowledge(const MemoryBackend& b, std::int64_t limit,
                                                                       const std::optional<std::string>& project_root);
Result<std::vector<memory_store::KnowledgeEntry>> memory_search_knowledge_all(const MemoryBackend& b,
                                                                              std::string_view query,
                                                                              std::size_t limit);
Result<std::vector<memory_store::KnowledgeEntry>> memory_search_knowledge(
    const MemoryBackend& b, std::string_view query, std::size_t limit, const std::optional<std::string>& project_root);
// Nothing is done on a Remote handle (0). Never fails.
std::size_t memory_archive_knowledge_over_capacity(const MemoryBackend& b, std::size_t max_entries);
// Local only: a Remote handle fails with the remote operation's fixed text.
Result<std::vector<memory_store::KnowledgeArchiveEntry>> memory_list_knowledge_archive(const MemoryBackend& b,
                                                                                       std::int64_t limit);
Result<bool> memory_restore_knowledge(const MemoryBackend& b, std::int64_t archive_id);

// ---- project chunks ----
Result<void> memory_upsert_chunk(const MemoryBackend& b, const memory_store::ChunkUpsert& chunk);
Result<std::size_t> memory_upsert_chunks_batch(const MemoryBackend& b,
                                               std::span<const memory_store::ChunkUpsert> chunks);
Result<std::int64_t> memory_clear_project(const MemoryBackend& b, std::string_view project_id);
Result<std::vector<memory_store::SearchHit>> memory_search_chunks(const MemoryBackend& b,
                                                                  const std::optional<std::string>& project_id,
                                                                  std::string_view query, std::size_t k);

// ---- spills ----
Result<std::int64_t> memory_spill_with_file(const MemoryBackend& b, std::string_view agent_id,
                                            std::string_view tool_name, std::string_view summary,
                                            std::string_view content,
                                            const std::optional<memory_store::FileStamp>& stamp);
Result<std::int64_t> memory_add_spill(const MemoryBackend& b, std::string_view agent_id, std::string_view tool_name,
                                      std::string_view summary, std::string_view content);
Result<memory_store::SpillContent> memory_fetch_spill(const MemoryBackend& b, std::int64_t id);
std::optional<std::string> memory_fetch_spill_by_hash(const MemoryBackend& b, std::string_view content_hash);
std::optional<memory_store::FileSpill> memory_find_file_spill(const MemoryBackend& b,
                                                              const std::filesystem::path& path,
                                                              std::int64_t mtime_ns, std::uint64_t len);
Result<std::vector<memory_store::Row>> memory_recent_spilled_files(const MemoryBackend& b, std::string_view agent_id,
                                                                   std::int64_t limit);
std::int64_t memory_invalidate_file_spills(const MemoryBackend& b, const std::filesystem::path& path);

// ---- work log ----
Result<void> memory_add_worklog(const MemoryBackend& b, std::string_view agent_id, std::string_view project_id,
                                std::uint64_t turn_start, std::uint64_t turn_end, std::string_view summary);
// The agent's newest rows of the project and of no project ("*": of every project), oldest first.
Result<std::vector<memory_store::WorklogEntry>> memory_recent_worklog_project(const MemoryBackend& b,
                                                                              std::string_view agent_id,
                                                                              std::string_view project_id,
                                                                              std::int64_t limit);
Result<std::vector<memory_store::WorklogEntry>> memory_recent_worklog(const MemoryBackend& b,
                                                                      std::string_view agent_id, std::int64_t limit);

// ---- dreaming ----
Result<std::int64_t> memory_stage_dream(const MemoryBackend& b, std::string_view agent_id, std::string_view summary,
                                        std::string_view detail, double score);
Result<void> memory_mark_dream_staging(const MemoryBackend& b, std::int64_t id, std::string_view status);
Result<std::vector<memory_store::DreamStagingEntry>> memory_pending_dream_staging(const MemoryBackend& b,
                                                                                  std::int64_t limit);
Result<std::int64_t> memory_record_dream_promotion(const MemoryBackend& b, std::string_view agent_id,
                                                   std::string_view summary, std::string_view detail,
                                                   std::string_view target_type,
                                                   std::optional<std::int64_t> target_id, double score,
                                                   std::string_view phase);
Result<std::vector<memory_store::DreamPromotion>> memory_list_dream_promotions(const MemoryBackend& b,
                                                                               std::int64_t limit);

// ---- meta, status and upkeep ----
Result<memory_store::MemoryStatus> memory_store_status(const MemoryBackend& b);
Result<std::optional<std::string>> memory_get_meta(const MemoryBackend& b, std::string_view key);
Result<void> memory_set_meta(const MemoryBackend& b, std::string_view key, std::string_view value);
// Every failure is dropped.
void memory_auto_cleanup(const MemoryBackend& b, std::string_view agent_id);

}  // namespace zelt::memory
