// The records the memory store hands out (and the remote memory client sends and reads): plain
// values declared once with the record engine, which gives their JSON object and array forms
// and the reading rules and error texts. Lists are JSON arrays of the records; id lists are JSON
// arrays of integers (std::vector<std::int64_t> through the same engine).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "base/record/record.hpp"

namespace zelt::memory_store {

// Counts and location of the memory database.
struct MemoryStatus {
  std::uint64_t chunk_count = 0;
  std::uint64_t spill_count = 0;
  std::uint64_t knowledge_count = 0;
  std::string db_path;
  bool operator==(const MemoryStatus&) const = default;
};
constexpr auto record_fields(record::of<MemoryStatus>) {
  using R = MemoryStatus;
  using record::field;
  return record::describe<R>("MemoryStatus", field("chunk_count", &R::chunk_count),
                             field("spill_count", &R::spill_count), field("knowledge_count", &R::knowledge_count),
                             field("db_path", &R::db_path));
}

// One result of the hybrid chunk search.
struct SearchHit {
  std::int64_t id = 0;
  std::string path;
  std::string content;
  float score = 0;  // fused score over the best one, or the cosine without keyword ranking
  float semantic_score = 0;
  std::optional<std::uint64_t> keyword_rank;  // from 1
  bool operator==(const SearchHit&) const = default;
};
constexpr auto record_fields(record::of<SearchHit>) {
  using R = SearchHit;
  using record::field;
  return record::describe<R>("SearchHit", field("id", &R::id), field("path", &R::path),
                             field("content", &R::content), field("score", &R::score),
                             field("semantic_score", &R::semantic_score, record::default_value),
                             field("keyword_rank", &R::keyword_rank, record::default_value));
}

// One agent note (no creation time).
struct NoteEntry {
  std::int64_t id = 0;
  std::string note_type;
  std::string summary;
  std::string detail;
  std::string agent_id;
  std::int64_t hit_count = 0;
  double importance = 0;
  std::int64_t last_accessed = 0;
  std::int64_t access_count = 0;
  double decay_rate = 0;
  std::optional<std::string> project_root;
  std::string scope = "general";
  bool operator==(const NoteEntry&) const = default;
};
constexpr auto record_fields(record::of<NoteEntry>) {
  using R = NoteEntry;
  using record::field;
  return record::describe<R>(
      "NoteEntry", field("id", &R::id), field("note_type", &R::note_type), field("summary", &R::summary),
      field("detail", &R::detail), field("agent_id", &R::agent_id), field("hit_count", &R::hit_count),
      field("importance", &R::importance), field("last_accessed", &R::last_accessed),
      field("access_count", &R::access_count), field("decay_rate", &R::decay_rate),
      field("project_root", &R::project_root, record::default_value), field("scope", &R::scope, record::default_value));
}

// One entry of the shared knowledge base.
struct KnowledgeEntry {
  std::int64_t id = 0;
  std::string summary;
  std::string detail;
  std::string source_agent;
  std::int64_t hit_count = 0;
  double importance = 0;
  std::int64_t last_accessed = 0;
  std::int64_t access_count = 0;
  double decay_rate = 0;
  std::int64_t created_at = 0;
  std::int32_t sensitivity = 0;
  std::optional<std::string> project_root;
  std::string scope = "general";
  bool operator==(const KnowledgeEntry&) const = default;
};
constexpr auto record_fields(record::of<KnowledgeEntry>) {
  using R = KnowledgeEntry;
  using record::field;
  return record::describe<R>(
      "KnowledgeEntry", field("id", &R::id), field("summary", &R::summary), field("detail", &R::detail),
      field("source_agent", &R::source_agent), field("hit_count", &R::hit_count), field("importance", &R::importance),
      field("last_accessed", &R::last_accessed), field("access_count", &R::access_count),
      field("decay_rate", &R::decay_rate), field("created_at", &R::created_at, record::default_value),
      field("sensitivity", &R::sensitivity, record::default_value),
      field("project_root", &R::project_root, record::default_value), field("scope", &R::scope, record::default_value));
}

// One work-log row: the summary of a range of turns.
struct WorklogEntry {
  std::int64_t id = 0;
  std::string agent_id;
  std::string project_id;
  std::uint64_t turn_start = 0;
  std::uint64_t turn_end = 0;
  std::string summary;
  std::int64_t created_at = 0;
  bool operator==(const WorklogEntry&) const = default;
};
constexpr auto record_fields(record::of<WorklogEntry>) {
  using R = WorklogEntry;
  using record::field;
  return record::describe<R>("WorklogEntry", field("id", &R::id), field("agent_id", &R::agent_id),
                             field("project_id", &R::project_id), field("turn_start", &R::turn_start),
                             field("turn_end", &R::turn_end), field("summary", &R::summary),
                             field("created_at", &R::created_at));
}

// One chunk of a project file to insert or replace; the store computes its embedding and tokens.
struct ChunkUpsert {
  std::string project_id;
  std::string path;
  std::uint64_t line_start = 0;
  std::uint64_t line_end = 0;
  std::string content;
  std::uint64_t mtime = 0;
  std::string content_hash;
  bool operator==(const ChunkUpsert&) const = default;
};
constexpr auto record_fields(record::of<ChunkUpsert>) {
  using R = ChunkUpsert;
  using record::field;
  return record::describe<R>("ChunkUpsert", field("project_id", &R::project_id), field("path", &R::path),
                             field("line_start", &R::line_start, record::usize),
                             field("line_end", &R::line_end, record::usize), field("content", &R::content),
                             field("mtime", &R::mtime),
                             field("content_hash", &R::content_hash));
}

// One recorded promotion of a dreaming run.
struct DreamPromotion {
  std::int64_t id = 0;
  std::string agent_id;
  std::string summary;
  std::string detail;
  std::string target_type;
  std::optional<std::int64_t> target_id;
  double score = 0;
  std::string phase;
  std::int64_t created_at = 0;
  bool operator==(const DreamPromotion&) const = default;
};
constexpr auto record_fields(record::of<DreamPromotion>) {
  using R = DreamPromotion;
  using record::field;
  return record::describe<R>("DreamPromotion", field("id", &R::id), field("agent_id", &R::agent_id),
                             field("summary", &R::summary), field("detail", &R::detail),
                             field("target_type", &R::target_type),
                             field("target_id", &R::target_id, record::default_value), field("score", &R::score),
                             field("phase", &R::phase), field("created_at", &R::created_at));
}

// One staged dreaming candidate.
struct DreamStagingEntry {
  std::int64_t id = 0;
  std::string agent_id;
  std::string summary;
  std::string detail;
  double score = 0;
  std::string status;  // "pending" when staged
  std::int64_t created_at = 0;
  bool operator==(const DreamStagingEntry&) const = default;
};
constexpr auto record_fields(record::of<DreamStagingEntry>) {
  using R = DreamStagingEntry;
  using record::field;
  return record::describe<R>("DreamStagingEntry", field("id", &R::id), field("agent_id", &R::agent_id),
                             field("summary", &R::summary), field("detail", &R::detail), field("score", &R::score),
                             field("status", &R::status), field("created_at", &R::created_at));
}

// One spilled file.
struct Row {
  std::string path;
  std::optional<std::int64_t> mtime_ns;
  std::optional<std::uint64_t> len;
  std::int64_t id = 0;
  bool operator==(const Row&) const = default;
};
constexpr auto record_fields(record::of<Row>) {
  using R = Row;
  using record::field;
  return record::describe<R>("Row", field("path", &R::path), field("mtime_ns", &R::mtime_ns, record::default_value),
                             field("len", &R::len, record::default_value), field("id", &R::id));
}

// The memory API's form of a `Row`: its four members and `mtime`, the file time in whole seconds
// (mtime_ns / 1e9 toward zero, 0 without a time). Readers of `Row` ignore the extra member.
nlohmann::json row_json_with_mtime(const Row& row);

}  // namespace zelt::memory_store
