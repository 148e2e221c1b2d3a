#include "memory-store/remote/remote_operations.hpp"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "base/early_log.hpp"
#include "base/record/record.hpp"
#include "base/utf8.hpp"
#include "memory-store/remote/memory_routes.hpp"
#include "memory-store/worklog.hpp"

namespace zelt::memory_store::remote {

namespace {

using json = nlohmann::json;

// ---- values written into bodies ----

json number(double value) { return std::isfinite(value) ? json(value) : json(nullptr); }
json text_or_null(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }
json unsigned_limit(std::int64_t limit) { return static_cast<std::uint64_t>(limit); }

// ---- reply members (the readings count, id, text, flag and record list) ----

const json* member(const json& reply, std::string_view key) {
  if (!reply.is_object()) return nullptr;
  const auto it = reply.find(key);
  return it == reply.end() ? nullptr : &*it;
}

std::optional<std::uint64_t> read_count(const json& reply, std::string_view key) {
  const json* v = member(reply, key);
  if (!v) return std::nullopt;
  if (v->is_number_unsigned()) return v->get<std::uint64_t>();
  if (v->is_number_integer() && v->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v->get<std::int64_t>());
  return std::nullopt;
}

std::optional<std::int64_t> read_id(const json& reply, std::string_view key) {
  const json* v = member(reply, key);
  if (!v) return std::nullopt;
  if (v->is_number_unsigned()) {
    const auto u = v->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (v->is_number_integer()) return v->get<std::int64_t>();
  return std::nullopt;
}

std::optional<std::string> read_text(const json& reply, std::string_view key) {
  const json* v = member(reply, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::optional<bool> read_flag(const json& reply, std::string_view key) {
  const json* v = member(reply, key);
  if (!v || !v->is_boolean()) return std::nullopt;
  return v->get<bool>();
}

template <class T>
std::optional<std::vector<T>> read_list(const json& reply, std::string_view key) {
  const json* v = member(reply, key);
  if (!v || !v->is_array()) return std::nullopt;
  auto list = record::from_json<std::vector<T>>(*v);
  if (!list) return std::nullopt;
  return std::move(*list);
}

template <class T>
Result<T> required(std::optional<T> value, std::string_view invalid) {
  if (!value) return std::unexpected(Error(std::string(invalid)));
  return std::move(*value);
}

// One POST whose reply is not read.
Result<void> post_done(const Client& c, std::string_view route, const json& body) {
  ZELT_TRY(remote_memory_request(c, route, body));
  return {};
}

Result<std::int64_t> post_id(const Client& c, std::string_view route, const json& body, std::string_view invalid) {
  const json reply = ZELT_TRY(remote_memory_request(c, route, body));
  return required(read_id(reply, "id"), invalid);
}

template <class T>
Result<std::vector<T>> post_list(const Client& c, std::string_view route, const json& body, std::string_view key,
                                 std::string_view invalid) {
  const json reply = ZELT_TRY(remote_memory_request(c, route, body));
  return required(read_list<T>(reply, key), invalid);
}

// The project root of a knowledge query: trimmed and encoded, nothing when absent or blank.
std::string project_query_value(const std::optional<std::string>& project) {
  if (!project) return {};
  return encode_query_value(base::trim_unicode_space(*project));
}

// The substrings of a failed batch upsert that mean "this server has no batch route".
bool batch_route_missing(std::string_view error) {
  for (std::string_view mark : {"404", "405", "Not Found", "unknown error", "invalid batch upsert"})
    if (error.find(mark) != std::string_view::npos) return true;
  return false;
}

std::optional<std::string> unicode_path(const std::filesystem::path& path) {
  if (!base::is_valid_utf8(path.native())) return std::nullopt;
  return path.native();
}

json note_body(std::string_view type, std::string_view summary, std::string_view detail, std::string_view agent_id,
               double importance, json project_root, std::string_view scope) {
  return {{"note_type", type},    {"summary", summary},        {"detail", detail}, {"agent_id", agent_id},
          {"importance", number(importance)}, {"project_root", std::move(project_root)}, {"scope", scope}};
}

json knowledge_body(std::string_view summary, std::string_view detail, std::string_view source_agent,
                    double importance, std::optional<std::int32_t> sensitivity,
                    const std::optional<std::string>& project_root, std::string_view scope) {
  json body = {{"summary", summary},
               {"detail", detail},
               {"source_agent", source_agent},
               {"importance", number(importance)},
               {"scope", scope}};
  if (sensitivity) body["sensitivity"] = *sensitivity;
  if (project_root) {
    const std::string_view trimmed = base::trim_unicode_space(*project_root);
    if (!trimmed.empty()) body["project_root"] = trimmed;
  }
  return body;
}

json spill_body(std::string_view agent_id, std::string_view tool_name, std::string_view summary,
                std::string_view content) {
  return {{"agent_id", agent_id}, {"tool_name", tool_name}, {"summary", summary}, {"content", content}};
}

json worklog_query(std::string_view agent_id, std::string_view project_id, std::int64_t limit) {
  return {{"agent_id", agent_id}, {"project_id", project_id}, {"limit", unsigned_limit(limit)}};
}

}  // namespace

// ---- project chunks ----

Result<void> memory_upsert_chunk(const Client& c, const ChunkUpsert& chunk) {
  return post_done(c, routes::kUpsertChunk, record::to_json(chunk));
}

Result<std::size_t> memory_upsert_chunks_batch(const Client& c, std::span<const ChunkUpsert> chunks) {
  if (chunks.empty()) return 0;
  json list = json::array();
  for (const ChunkUpsert& chunk : chunks) list.push_back(record::to_json(chunk));
  auto reply = remote_memory_request(c, routes::kUpsertChunksBatch, {{"chunks", std::move(list)}});
  if (reply) {
    const auto count = ZELT_TRY(required(read_count(*reply, "count"), "invalid batch upsert response"));
    return static_cast<std::size_t>(count);
  }
  if (!batch_route_missing(reply.error().message)) return std::unexpected(std::move(reply).error());
  for (const ChunkUpsert& chunk : chunks) ZELT_TRY(memory_upsert_chunk(c, chunk));
  return chunks.size();
}

Result<std::int64_t> memory_clear_project(const Client& c, std::string_view project_id) {
  const json reply = ZELT_TRY(remote_memory_request(c, routes::kClearProject, {{"project_id", project_id}}));
  const auto deleted = ZELT_TRY(required(read_count(reply, "deleted"), "invalid clear-project response"));
  return static_cast<std::int64_t>(deleted);
}

Result<std::vector<SearchHit>> memory_search_chunks(const Client& c, const std::optional<std::string>& project_id,
                                                    std::string_view query, std::size_t k) {
  return post_list<SearchHit>(c, routes::kSearch,
                              {{"project_id", text_or_null(project_id)}, {"query", query}, {"top_k", k}}, "hits",
                              "invalid search response");
}

// ---- spills ----

Result<std::int64_t> memory_spill_with_file(const Client& c, std::string_view agent_id, std::string_view tool_name,
                                            std::string_view summary, std::string_view content,
                                            const std::optional<FileStamp>& stamp) {
  json body = spill_body(agent_id, tool_name, summary, content);
  if (stamp) {
    body["file_path"] = stamp->path;
    body["file_mtime"] = stamp->mtime_ns / 1000000000;  // toward zero
    body["file_mtime_ns"] = stamp->mtime_ns;
    body["file_len"] = stamp->len;
  } else {
    body["file_path"] = nullptr;
    body["file_mtime"] = 0;
    body["file_mtime_ns"] = nullptr;
    body["file_len"] = nullptr;
  }
  return post_id(c, routes::kSpillWithFile, body, "invalid spill response");
}

Result<std::int64_t> memory_add_spill(const Client& c, std::string_view agent_id, std::string_view tool_name,
                                      std::string_view summary, std::string_view content) {
  return memory_spill_with_file(c, agent_id, tool_name, summary, content, std::nullopt);
}

Result<SpillContent> memory_fetch_spill(const Client& c, std::int64_t id) {
  const json reply = ZELT_TRY(remote_memory_request(c, routes::kFetchSpill, {{"id", id}}));
  SpillContent spill;
  spill.content = ZELT_TRY(required(read_text(reply, "content"), "invalid fetch response"));
  const auto path = read_text(reply, "file_path");
  const auto mtime_ns = read_id(reply, "file_mtime_ns");
  const auto len = read_id(reply, "file_len");
  if (path && mtime_ns && len) spill.stamp = FileStamp{*path, *mtime_ns, static_cast<std::uint64_t>(*len)};
  return spill;
}

std::optional<std::string> memory_fetch_spill_by_hash(const Client& c, std::string_view content_hash) {
  const auto reply = remote_memory_request(c, routes::kFetchSpillByHash, {{"hash", content_hash}});
  if (!reply) return std::nullopt;
  return read_text(*reply, "content");
}

std::optional<FileSpill> memory_find_file_spill(const Client& c, const std::filesystem::path& path,
                                                std::int64_t mtime_ns, std::uint64_t len) {
  const auto text = unicode_path(path);
  if (!text) return std::nullopt;
  const auto reply = remote_memory_request(
      c, routes::kFindFileSpill, {{"file_path", *text}, {"file_mtime_ns", mtime_ns}, {"file_len", len}});
  if (!reply || read_flag(*reply, "found") != true) return std::nullopt;
  const auto id = read_id(*reply, "id");
  auto content = read_text(*reply, "content");
  if (!id || !content) return std::nullopt;
  return FileSpill{*id, std::move(*content)};
}

Result<std::vector<Row>> memory_recent_spilled_files(const Client& c, std::string_view agent_id, std::int64_t limit) {
  const json reply = ZELT_TRY(remote_memory_request(c, routes::kRecentSpilledFiles,
                                                    {{"agent_id", agent_id}, {"limit", unsigned_limit(limit)}}));
  return read_list<Row>(reply, "files").value_or(std::vector<Row>{});
}

std::int64_t memory_invalidate_file_spills(const Client& c, const std::filesystem::path& path) {
  const auto text = unicode_path(path);
  if (!text) return 0;
  const auto reply = remote_memory_request(c, routes::kInvalidateFileSpills, {{"file_path", *text}});
  if (!reply) {
    base::push_log_ring("WARN", "memory", fmt::format("作废 spill 失败（{}）: {}", *text, reply.error().message));
    return 0;
  }
  return static_cast<std::int64_t>(read_count(*reply, "removed").value_or(0));
}

// ---- notes ----

Result<std::int64_t> memory_add_note(const Client& c, std::string_view type, std::string_view summary,
                                     std::string_view detail, std::string_view agent_id, double importance,
                                     const std::optional<std::string>& project_root, std::string_view scope) {
  return post_id(c, routes::kNotes,
                 note_body(type, summary, detail, agent_id, importance, text_or_null(project_root), scope),
                 "invalid note response");
}

Result<std::int64_t> memory_add_note_general(const Client& c, std::string_view type, std::string_view summary,
                                             std::string_view detail, std::string_view agent_id, double importance) {
  return post_id(c, routes::kNotes, note_body(type, summary, detail, agent_id, importance, nullptr, "general"),
                 "invalid note response");
}

Result<std::vector<NoteEntry>> memory_search_notes(const Client& c, std::string_view query, std::string_view agent_id,
                                                   std::size_t limit, const std::optional<std::string>& project) {
  return post_list<NoteEntry>(
      c, routes::kNotesSearch,
      {{"query", query}, {"agent_id", agent_id}, {"top_k", limit}, {"project_root", text_or_null(project)}}, "notes",
      "invalid notes search response");
}

Result<std::vector<NoteEntry>> memory_notes_by_type(const Client& c, std::string_view type, std::string_view agent_id,
                                                    std::size_t limit, const std::optional<std::string>& project) {
  return post_list<NoteEntry>(
      c, routes::kNotesByType,
      {{"note_type", type}, {"agent_id", agent_id}, {"top_k", limit}, {"project_root", text_or_null(project)}},
      "notes", "invalid notes by-type response");
}

Result<std::vector<NoteEntry>> memory_recent_notes_filtered(const Client& c, std::string_view agent_id,
                                                            std::int64_t since, double max_importance,
                                                            std::int64_t limit) {
  return post_list<NoteEntry>(c, routes::kNotesRecentFiltered,
                              {{"agent_id", agent_id},
                               {"since_ts", since},
                               {"max_importance", number(max_importance)},
                               {"limit", unsigned_limit(limit)}},
                              "notes", "invalid notes filtered response");
}

Result<bool> memory_supersede_note(const Client& c, std::int64_t old_id, std::int64_t new_id) {
  const json reply = ZELT_TRY(remote_memory_request(c, routes::kNotesSupersede, {{"old_id", old_id}, {"new_id", new_id}}));
  return required(read_flag(reply, "marked"), "invalid supersede response");
}

Result<std::int64_t> memory_clear_notes(const Client& c, std::string_view agent_id) {
  const json reply = ZELT_TRY(remote_memory_request(c, routes::kNotesClear, {{"agent_id", agent_id}}));
  const auto deleted = ZELT_TRY(required(read_count(reply, "deleted"), "invalid notes clear response"));
  return static_cast<std::int64_t>(deleted);
}

// ---- recall log ----

Result<void> memory_record_recall(const Client& c, std::string_view key_text, std::string_view source_type,
                                  std::string_view agent_id) {
  return post_done(c, routes::kRecall, {{"key_text", key_text}, {"source_type", source_type}, {"agent_id", agent_id}});
}

Result<std::uint32_t> memory_recall_count(const Client& c, std::string_view key_text) {
  const json reply = ZELT_TRY(remote_memory_request(c, routes::kRecallCount, {{"key_text", key_text}}));
  return static_cast<std::uint32_t>(read_count(reply, "count").value_or(0));
}

// ---- knowledge ----

Result<std::int64_t> memory_add_knowledge(const Client& c, std::string_view summary, std::string_view detail,
                                          std::string_view source_agent, double importance,
                                          std::optional<std::int32_t> sensitivity,
                                          const std::optional<std::string>& project_root, std::string_view scope) {
  return post_id(c, routes::kKnowledge,
                 knowledge_body(summary, detail, source_agent, importance, sensitivity, project_root, scope),
                 "invalid knowledge create response");
}

Result<std::int64_t> memory_add_knowledge_general(const Client& c, std::string_view summary, std::string_view detail,
                                                  std::string_view source_agent, double importance,
                                                  std::optional<std::int32_t> sensitivity) {
  return memory_add_knowledge(c, summary, detail, source_agent, importance, sensitivity, std::nullopt, "general");
}

Result<void> memory_update_knowledge(const Client& c, std::int64_t id, std::string_view summary,
                                     std::string_view detail, std::optional<double> importance,
                                     std::optional<std::int32_t> sensitivity) {
  json body = {{"id", id}, {"summary", summary}, {"detail", detail}};
  if (importance) body["importance"] = number(*importance);
  if (sensitivity) body["sensitivity"] = *sensitivity;
  return post_done(c, routes::kKnowledgeUpdate, body);
}

Result<bool> memory_delete_knowledge(const Client& c, std::int64_t id) {
  ZELT_TRY(remote_memory_request(c, routes::kKnowledgeDelete, {{"id", id}}));
  return true;
}

Result<std::int64_t> memory_delete_knowledge_batch(const Client& c, std::span<const std::int64_t> ids) {
  const json body = {{"ids", record::to_json(std::vector<std::int64_t>(ids.begin(), ids.end()))}};
  const json reply = ZELT_TRY(remote_memory_request(c, routes::kKnowledgeDeleteBatch, body));
  const auto deleted = ZELT_TRY(required(read_count(reply, "deleted"), "远程批量删除响应缺少 deleted 字段"));
  return static_cast<std::int64_t>(deleted);
}

Result<std::vector<KnowledgeEntry>> memory_list_knowledge(const Client& c, std::int64_t limit, std::int64_t offset) {
  const json reply = ZELT_TRY(remote_memory_get(c, fmt::format("{}?limit={}&offset={}", routes::kKnowledge, limit, offset)));
  return required(read_list<KnowledgeEntry>(reply, "entries"), "invalid knowledge list response");
}

Result<std::vector<KnowledgeEntry>> memory_top_knowledge_all(const Client& c, std::int64_t limit) {
  return get_knowledge_entries(c, fmt::format("{}?limit={}&order=top", routes::kKnowledge, limit), "top");
}

Result<std::vector<KnowledgeEntry>> memory_top_knowledge(const Client& c, std::int64_t limit,
                                                         const std::optional<std::string>& project) {
  return get_knowledge_entries(
      c, fmt::format("{}?limit={}&order=top&project_root={}", routes::kKnowledge, limit, project_query_value(project)),
      "top");
}

Result<std::vector<KnowledgeEntry>> memory_search_knowledge_all(const Client& c, std::string_view query,
                                                                std::size_t limit) {
  return get_knowledge_entries(
      c, fmt::format("{}?query={}&limit={}", routes::kKnowledge, encode_query_value(query), limit), "search");
}

Result<std::vector<KnowledgeEntry>> memory_search_knowledge(const Client& c, std::string_view query,
                                                            std::size_t limit,
                                                            const std::optional<std::string>& project) {
  return get_knowledge_entries(c,
                               fmt::format("{}?query={}&limit={}&project_root={}", routes::kKnowledge,
                                           encode_query_value(query), limit, project_query_value(project)),
                               "search");
}

Result<std::vector<KnowledgeArchiveEntry>> memory_list_knowledge_archive(const Client&, std::int64_t) {
  return std::unexpected(Error(std::string(kRemoteArchiveListError)));
}

Result<bool> memory_restore_knowledge(const Client&, std::int64_t) {
  return std::unexpected(Error(std::string(kRemoteArchiveRestoreError)));
}

// ---- work log ----

Result<void> memory_add_worklog(const Client& c, std::string_view agent_id, std::string_view project_id,
                                std::uint64_t turn_start, std::uint64_t turn_end, std::string_view summary) {
  return post_done(c, routes::kWorklog,
                   {{"agent_id", agent_id},
                    {"project_id", project_id},
                    {"turn_start", turn_start},
                    {"turn_end", turn_end},
                    {"summary", summary}});
}

Result<std::vector<WorklogEntry>> memory_recent_worklog_project(const Client& c, std::string_view agent_id,
                                                                std::string_view project_id, std::int64_t limit) {
  return post_list<WorklogEntry>(c, routes::kWorklogRecent, worklog_query(agent_id, project_id, limit), "entries",
                                 "invalid worklog response");
}

Result<std::vector<WorklogEntry>> memory_recent_worklog(const Client& c, std::string_view agent_id,
                                                        std::int64_t limit) {
  return memory_recent_worklog_project(c, agent_id, kAllProjects, limit);
}

// ---- dreaming ----

Result<std::int64_t> memory_stage_dream(const Client& c, std::string_view agent_id, std::string_view summary,
                                        std::string_view detail, double score) {
  return post_id(c, routes::kDreamStaging,
                 {{"agent_id", agent_id}, {"summary", summary}, {"detail", detail}, {"score", number(score)}},
                 "invalid staging response");
}

Result<void> memory_mark_dream_staging(const Client& c, std::int64_t id, std::string_view status) {
  return post_done(c, routes::kDreamStagingMark, {{"id", id}, {"status", status}});
}

Result<std::vector<DreamStagingEntry>> memory_pending_dream_staging(const Client& c, std::int64_t limit) {
  return post_list<DreamStagingEntry>(c, routes::kDreamStagingPending, {{"limit", unsigned_limit(limit)}}, "entries",
                                      "invalid staging list response");
}

Result<std::int64_t> memory_record_dream_promotion(const Client& c, std::string_view agent_id,
                                                   std::string_view summary, std::string_view detail,
                                                   std::string_view target_type,
                                                   std::optional<std::int64_t> target_id, double score,
                                                   std::string_view phase) {
  return post_id(c, routes::kDreamPromotions,
                 {{"agent_id", agent_id},
                  {"summary", summary},
                  {"detail", detail},
                  {"target_type", target_type},
                  {"target_id", target_id ? json(*target_id) : json(nullptr)},
                  {"score", number(score)},
                  {"phase", phase}},
                 "invalid promotion response");
}

Result<std::vector<DreamPromotion>> memory_list_dream_promotions(const Client& c, std::int64_t limit) {
  return post_list<DreamPromotion>(c, routes::kDreamPromotionsList, {{"limit", unsigned_limit(limit)}}, "entries",
                                   "invalid promotions list response");
}

// ---- meta, status and upkeep ----

Result<std::optional<std::string>> memory_get_meta(const Client& c, std::string_view key) {
  const json reply = ZELT_TRY(remote_memory_request(c, routes::kMetaGet, {{"key", key}}));
  const json* value = member(reply, "value");
  if (!value || value->is_null()) return std::optional<std::string>{};
  if (!value->is_string()) return std::unexpected(Error("invalid meta get response"));
  return std::optional<std::string>(value->get<std::string>());
}

Result<void> memory_set_meta(const Client& c, std::string_view key, std::string_view value) {
  return post_done(c, routes::kMeta, {{"key", key}, {"value", value}});
}

Result<MemoryStatus> memory_store_status(const Client& c) {
  const json reply = ZELT_TRY(remote_memory_get(c, routes::kStatus));
  return record::from_json<MemoryStatus>(reply);
}

void memory_auto_cleanup(const Client& c, std::string_view agent_id) {
  (void)remote_memory_request(c, routes::kAutoCleanup, {{"agent_id", agent_id}});
}

}  // namespace zelt::memory_store::remote
