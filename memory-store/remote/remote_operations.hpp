// The memory store's operations against another agent server's memory API: each is one request
// (route, method and body as the memory API serves them; routes in memory_routes.hpp) whose reply
// member is read into the same result the local operation gives. Errors are the client's
// (remote_client.hpp) or the operation's own "invalid … response" text; the lookups that answer
// "none" locally swallow their errors here too. Three operations send nothing: the two archive
// operations fail at once, and the similar-note lookup is the memory backend's.
//
// Thread-safety: like the client, any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "memory-store/knowledge.hpp"
#include "memory-store/records.hpp"
#include "memory-store/remote/remote_client.hpp"
#include "memory-store/spills.hpp"

namespace zelt::memory_store::remote {

inline constexpr std::string_view kRemoteArchiveListError = "远程记忆后端不支持读取知识归档（请在服务端本机查看）";
inline constexpr std::string_view kRemoteArchiveRestoreError = "远程记忆后端不支持恢复知识归档（请在服务端本机操作）";

using Client = RemoteMemoryClient;

// Project chunks. An empty batch gives 0 without a request; a batch refused as unknown (the error
// holds "404", "405", "Not Found", "unknown error" or "invalid batch upsert") is sent again chunk
// by chunk, stopping at the first failure.
Result<void> memory_upsert_chunk(const Client& c, const ChunkUpsert& chunk);
Result<std::size_t> memory_upsert_chunks_batch(const Client& c, std::span<const ChunkUpsert> chunks);
Result<std::int64_t> memory_clear_project(const Client& c, std::string_view project_id);
Result<std::vector<SearchHit>> memory_search_chunks(const Client& c, const std::optional<std::string>& project_id,
                                                    std::string_view query, std::size_t k);

// Spills.
Result<std::int64_t> memory_spill_with_file(const Client& c, std::string_view agent_id, std::string_view tool_name,
                                            std::string_view summary, std::string_view content,
                                            const std::optional<FileStamp>& stamp);
Result<std::int64_t> memory_add_spill(const Client& c, std::string_view agent_id, std::string_view tool_name,
                                      std::string_view summary, std::string_view content);
Result<SpillContent> memory_fetch_spill(const Client& c, std::int64_t id);
std::optional<std::string> memory_fetch_spill_by_hash(const Client& c, std::string_view content_hash);
std::optional<FileSpill> memory_find_file_spill(const Client& c, const std::filesystem::path& path,
                                                std::int64_t mtime_ns, std::uint64_t len);
// A `files` element that does not read as a Row gives an empty list.
Result<std::vector<Row>> memory_recent_spilled_files(const Client& c, std::string_view agent_id, std::int64_t limit);
// 0 on every failure, logged at WARN under "memory": "作废 spill 失败（{path}）: {error}".
std::int64_t memory_invalidate_file_spills(const Client& c, const std::filesystem::path& path);

// Notes.
Result<std::int64_t> memory_add_note(const Client& c, std::string_view type, std::string_view summary,
                                     std::string_view detail, std::string_view agent_id, double importance,
                                     const std::optional<std::string>& project_root, std::string_view scope);
Result<std::int64_t> memory_add_note_general(const Client& c, std::string_view type, std::string_view summary,
                                             std::string_view detail, std::string_view agent_id, double importance);
Result<std::vector<NoteEntry>> memory_search_notes(const Client& c, std::string_view query, std::string_view agent_id,
                                                   std::size_t limit, const std::optional<std::string>& project);
Result<std::vector<NoteEntry>> memory_notes_by_type(const Client& c, std::string_view type, std::string_view agent_id,
                                                    std::size_t limit, const std::optional<std::string>& project);
// A negative limit (every note, locally) is sent as the largest unsigned value.
Result<std::vector<NoteEntry>> memory_recent_notes_filtered(const Client& c, std::string_view agent_id,
                                                            std::int64_t since, double max_importance,
                                                            std::int64_t limit);
Result<bool> memory_supersede_note(const Client& c, std::int64_t old_id, std::int64_t new_id);
Result<std::int64_t> memory_clear_notes(const Client& c, std::string_view agent_id);

// Recall log.
Result<void> memory_record_recall(const Client& c, std::string_view key_text, std::string_view source_type,
                                  std::string_view agent_id);
Result<std::uint32_t> memory_recall_count(const Client& c, std::string_view key_text);

// Knowledge.
Result<std::int64_t> memory_add_knowledge(const Client& c, std::string_view summary, std::string_view detail,
                                          std::string_view source_agent, double importance,
                                          std::optional<std::int32_t> sensitivity,
                                          const std::optional<std::string>& project_root, std::string_view scope);
Result<std::int64_t> memory_add_knowledge_general(const Client& c, std::string_view summary, std::string_view detail,
                                                  std::string_view source_agent, double importance,
                                                  std::optional<std::int32_t> sensitivity);
Result<void> memory_update_knowledge(const Client& c, std::int64_t id, std::string_view summary,
                                     std::string_view detail, std::optional<double> importance,
                                     std::optional<std::int32_t> sensitivity);
// True for every success: the server answers a missing id with an error.
Result<bool> memory_delete_knowledge(const Client& c, std::int64_t id);
Result<std::int64_t> memory_delete_knowledge_batch(const Client& c, std::span<const std::int64_t> ids);
Result<std::vector<KnowledgeEntry>> memory_list_knowledge(const Client& c, std::int64_t limit, std::int64_t offset);
Result<std::vector<KnowledgeEntry>> memory_top_knowledge_all(const Client& c, std::int64_t limit);
Result<std::vector<KnowledgeEntry>> memory_top_knowledge(const Client& c, std::int64_t limit,
                                                         const std::optional<std::string>& project);
Result<std::vector<KnowledgeEntry>> memory_search_knowledge_all(const Client& c, std::string_view query,
                                                                std::size_t limit);
Result<std::vector<KnowledgeEntry>> memory_search_knowledge(const Client& c, std::string_view query,
                                                            std::size_t limit,
                                                            const std::optional<std::string>& project);
Result<std::vector<KnowledgeArchiveEntry>> memory_list_knowledge_archive(const Client& c, std::int64_t limit);
Result<bool> memory_restore_knowledge(const Client& c, std::int64_t archive_id);

// Work log.
Result<void> memory_add_worklog(const Client& c, std::string_view agent_id, std::string_view project_id,
                                std::uint64_t turn_start, std::uint64_t turn_end, std::string_view summary);
Result<std::vector<WorklogEntry>> memory_recent_worklog_project(const Client& c, std::string_view agent_id,
                                                                std::string_view project_id, std::int64_t limit);
Result<std::vector<WorklogEntry>> memory_recent_worklog(const Client& c, std::string_view agent_id,
                                                        std::int64_t limit);

// Dreaming.
Result<std::int64_t> memory_stage_dream(const Client& c, std::string_view agent_id, std::string_view summary,
                                        std::string_view detail, double score);
Result<void> memory_mark_dream_staging(const Client& c, std::int64_t id, std::string_view status);
Result<std::vector<DreamStagingEntry>> memory_pending_dream_staging(const Client& c, std::int64_t limit);
Result<std::int64_t> memory_record_dream_promotion(const Client& c, std::string_view agent_id,
                                                   std::string_view summary, std::string_view detail,
                                                   std::string_view target_type,
                                                   std::optional<std::int64_t> target_id, double score,
                                                   std::string_view phase);
Result<std::vector<DreamPromotion>> memory_list_dream_promotions(const Client& c, std::int64_t limit);

// Meta, status and upkeep.
Result<std::optional<std::string>> memory_get_meta(const Client& c, std::string_view key);
Result<void> memory_set_meta(const Client& c, std::string_view key, std::string_view value);
Result<MemoryStatus> memory_store_status(const Client& c);
// Every error is dropped.
void memory_auto_cleanup(const Client& c, std::string_view agent_id);

}  // namespace zelt::memory_store::remote
