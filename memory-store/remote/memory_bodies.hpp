// The request records of the memory API, as the server's memory routes read them and the remote
// memory client writes them. Presence of a field: a std::optional member may be absent or null,
// but in the array form its position must be given unless it is also declared with
// `default_value` (then it may be left out in both forms); any other member declared with
// `default_value` may be absent (its initialiser) but not null; every other member is required. Integers refuse fractions, exponents and values out of range;
// unsigned members refuse negatives; unknown keys are ignored and a key given twice is refused.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/record/record.hpp"
#include "memory-store/records.hpp"

namespace zelt::memory_store::bodies {

struct ProjectIdBody {
  std::string project_id;
};
constexpr auto record_fields(record::of<ProjectIdBody>) {
  using R = ProjectIdBody;
  return record::describe<R>("ProjectIdBody", record::field("project_id", &R::project_id));
}

// POST /api/memory/upsert-chunk: the store's ChunkUpsert under a name of its own.
struct UpsertChunkBody : ChunkUpsert {};
constexpr auto record_fields(record::of<UpsertChunkBody>) {
  return record::same_fields_as<UpsertChunkBody>("UpsertChunkBody", record::description_of<ChunkUpsert>);
}

// Each element is the store's own ChunkUpsert record.
struct BatchChunksBody {
  std::vector<ChunkUpsert> chunks;
};
constexpr auto record_fields(record::of<BatchChunksBody>) {
  using R = BatchChunksBody;
  return record::describe<R>("BatchChunksBody", record::field("chunks", &R::chunks));
}

struct SearchBody {
  std::optional<std::string> project_id;
  std::string query;
  std::uint64_t top_k = 0;
};
constexpr auto record_fields(record::of<SearchBody>) {
  using R = SearchBody;
  using record::field;
  return record::describe<R>("SearchBody", field("project_id", &R::project_id), field("query", &R::query),
                             field("top_k", &R::top_k, record::usize));
}

struct RecallBody {
  std::string key_text;
  std::string source_type;
  std::string agent_id;
};
constexpr auto record_fields(record::of<RecallBody>) {
  using R = RecallBody;
  using record::field;
  return record::describe<R>("RecallBody", field("key_text", &R::key_text), field("source_type", &R::source_type),
                             field("agent_id", &R::agent_id, record::default_value));
}

// The recall count reads only the key: `source_type` and `agent_id` may be absent.
struct RecallCountBody {
  std::string key_text;
};
constexpr auto record_fields(record::of<RecallCountBody>) {
  using R = RecallCountBody;
  return record::describe<R>("RecallBody", record::field("key_text", &R::key_text));
}

struct MetaBody {
  std::string key;
  std::string value;
};
constexpr auto record_fields(record::of<MetaBody>) {
  using R = MetaBody;
  return record::describe<R>("MetaBody", record::field("key", &R::key), record::field("value", &R::value));
}

struct MetaGetBody {
  std::string key;
};
constexpr auto record_fields(record::of<MetaGetBody>) {
  using R = MetaGetBody;
  return record::describe<R>("MetaGetBody", record::field("key", &R::key));
}

struct WorklogBody {
  std::string agent_id;
  std::string project_id;
  std::uint64_t turn_start = 0;
  std::uint64_t turn_end = 0;
  std::string summary;
};
constexpr auto record_fields(record::of<WorklogBody>) {
  using R = WorklogBody;
  using record::field;
  return record::describe<R>("WorklogBody", field("agent_id", &R::agent_id), field("project_id", &R::project_id),
                             field("turn_start", &R::turn_start, record::usize),
                             field("turn_end", &R::turn_end, record::usize),
                             field("summary", &R::summary));
}

struct WorklogRecentBody {
  std::string agent_id;
  std::string project_id;
  std::uint64_t limit = 0;
};
constexpr auto record_fields(record::of<WorklogRecentBody>) {
  using R = WorklogRecentBody;
  using record::field;
  return record::describe<R>("WorklogRecentBody", field("agent_id", &R::agent_id),
                             field("project_id", &R::project_id), field("limit", &R::limit, record::usize));
}

struct SpillBody {
  std::string agent_id;
  std::string tool_name;
  std::string summary;
  std::string content;
  std::optional<std::string> file_path;
  std::int64_t file_mtime = 0;
  std::optional<std::int64_t> file_mtime_ns;
  std::optional<std::uint64_t> file_len;
};
constexpr auto record_fields(record::of<SpillBody>) {
  using R = SpillBody;
  using record::field;
  return record::describe<R>("SpillBody", field("agent_id", &R::agent_id), field("tool_name", &R::tool_name),
                             field("summary", &R::summary), field("content", &R::content),
                             field("file_path", &R::file_path),
                             field("file_mtime", &R::file_mtime, record::default_value),
                             field("file_mtime_ns", &R::file_mtime_ns, record::default_value),
                             field("file_len", &R::file_len, record::default_value));
}

struct FindFileSpillBody {
  std::string file_path;
  std::int64_t file_mtime = 0;
  std::optional<std::int64_t> file_mtime_ns;
  std::optional<std::uint64_t> file_len;
};
constexpr auto record_fields(record::of<FindFileSpillBody>) {
  using R = FindFileSpillBody;
  using record::field;
  return record::describe<R>("FindFileSpillBody", field("file_path", &R::file_path),
                             field("file_mtime", &R::file_mtime, record::default_value),
                             field("file_mtime_ns", &R::file_mtime_ns, record::default_value),
                             field("file_len", &R::file_len, record::default_value));
}

struct InvalidateFileSpillsBody {
  std::string file_path;
};
constexpr auto record_fields(record::of<InvalidateFileSpillsBody>) {
  using R = InvalidateFileSpillsBody;
  return record::describe<R>("InvalidateFileSpillsBody", record::field("file_path", &R::file_path));
}

struct RecentSpilledBody {
  std::string agent_id;
  std::uint64_t limit = 0;
};
constexpr auto record_fields(record::of<RecentSpilledBody>) {
  using R = RecentSpilledBody;
  return record::describe<R>("RecentSpilledBody", record::field("agent_id", &R::agent_id),
                             record::field("limit", &R::limit, record::usize));
}

struct FetchSpillBody {
  std::int64_t id = 0;
};
constexpr auto record_fields(record::of<FetchSpillBody>) {
  using R = FetchSpillBody;
  return record::describe<R>("FetchSpillBody", record::field("id", &R::id));
}

struct FetchSpillByHashBody {
  std::string hash;
};
constexpr auto record_fields(record::of<FetchSpillByHashBody>) {
  using R = FetchSpillByHashBody;
  return record::describe<R>("FetchSpillByHashBody", record::field("hash", &R::hash));
}

struct NoteBody {
  std::string note_type;
  std::string summary;
  std::string detail;
  std::string agent_id;
  double importance = 0.5;
  std::optional<std::string> project_root;
  std::optional<std::string> scope;
};
constexpr auto record_fields(record::of<NoteBody>) {
  using R = NoteBody;
  using record::field;
  return record::describe<R>("NoteBody", field("note_type", &R::note_type), field("summary", &R::summary),
                             field("detail", &R::detail), field("agent_id", &R::agent_id),
                             field("importance", &R::importance, record::default_value),
                             field("project_root", &R::project_root, record::default_value),
                             field("scope", &R::scope, record::default_value));
}

struct SupersedeBody {
  std::int64_t old_id = 0;
  std::int64_t new_id = 0;
};
constexpr auto record_fields(record::of<SupersedeBody>) {
  using R = SupersedeBody;
  return record::describe<R>("SupersedeBody", record::field("old_id", &R::old_id), record::field("new_id", &R::new_id));
}

struct NotesSearchBody {
  std::string query;
  std::string agent_id;
  std::uint64_t top_k = 0;
  std::optional<std::string> project_root;
};
constexpr auto record_fields(record::of<NotesSearchBody>) {
  using R = NotesSearchBody;
  using record::field;
  return record::describe<R>("NotesSearchBody", field("query", &R::query), field("agent_id", &R::agent_id),
                             field("top_k", &R::top_k, record::usize),
                             field("project_root", &R::project_root, record::default_value));
}

struct NotesByTypeBody {
  std::string note_type;
  std::string agent_id;
  std::uint64_t top_k = 0;
  std::optional<std::string> project_root;
};
constexpr auto record_fields(record::of<NotesByTypeBody>) {
  using R = NotesByTypeBody;
  using record::field;
  return record::describe<R>("NotesByTypeBody", field("note_type", &R::note_type), field("agent_id", &R::agent_id),
                             field("top_k", &R::top_k, record::usize),
                             field("project_root", &R::project_root, record::default_value));
}

struct AgentIdBody {
  std::string agent_id;
};
constexpr auto record_fields(record::of<AgentIdBody>) {
  using R = AgentIdBody;
  return record::describe<R>("AgentIdBody", record::field("agent_id", &R::agent_id));
}

struct NotesFilteredBody {
  std::string agent_id;
  std::int64_t since_ts = 0;
  double max_importance = 0;
  std::uint64_t limit = 0;
};
constexpr auto record_fields(record::of<NotesFilteredBody>) {
  using R = NotesFilteredBody;
  using record::field;
  return record::describe<R>("NotesFilteredBody", field("agent_id", &R::agent_id), field("since_ts", &R::since_ts),
                             field("max_importance", &R::max_importance),
                             field("limit", &R::limit, record::usize));
}

struct KnowledgeCreateBody {
  std::string summary;
  std::string detail;
  std::string source_agent;
  double importance = 0.65;
  std::optional<std::int32_t> sensitivity;
  std::optional<std::string> project_root;
  std::optional<std::string> scope;
};
constexpr auto record_fields(record::of<KnowledgeCreateBody>) {
  using R = KnowledgeCreateBody;
  using record::field;
  return record::describe<R>("KnowledgeCreateBody", field("summary", &R::summary),
                             field("detail", &R::detail, record::default_value),
                             field("source_agent", &R::source_agent, record::default_value),
                             field("importance", &R::importance, record::default_value),
                             field("sensitivity", &R::sensitivity, record::default_value),
                             field("project_root", &R::project_root, record::default_value),
                             field("scope", &R::scope, record::default_value));
}

struct KnowledgeUpdateBody {
  std::int64_t id = 0;
  std::string summary;
  std::string detail;
  std::optional<double> importance;
  std::optional<std::int32_t> sensitivity;
};
constexpr auto record_fields(record::of<KnowledgeUpdateBody>) {
  using R = KnowledgeUpdateBody;
  using record::field;
  return record::describe<R>("KnowledgeUpdateBody", field("id", &R::id), field("summary", &R::summary),
                             field("detail", &R::detail, record::default_value),
                             field("importance", &R::importance),
                             field("sensitivity", &R::sensitivity, record::default_value));
}

struct KnowledgeIdBody {
  std::int64_t id = 0;
};
constexpr auto record_fields(record::of<KnowledgeIdBody>) {
  using R = KnowledgeIdBody;
  return record::describe<R>("KnowledgeIdBody", record::field("id", &R::id));
}

struct KnowledgeBatchDeleteBody {
  std::vector<std::int64_t> ids;
};
constexpr auto record_fields(record::of<KnowledgeBatchDeleteBody>) {
  using R = KnowledgeBatchDeleteBody;
  return record::describe<R>("KnowledgeBatchDeleteBody", record::field("ids", &R::ids));
}

struct DreamStagingBody {
  std::string agent_id;
  std::string summary;
  std::string detail;
  double score = 0;
};
constexpr auto record_fields(record::of<DreamStagingBody>) {
  using R = DreamStagingBody;
  using record::field;
  return record::describe<R>("DreamStagingBody", field("agent_id", &R::agent_id), field("summary", &R::summary),
                             field("detail", &R::detail), field("score", &R::score));
}

struct DreamStagingMarkBody {
  std::int64_t id = 0;
  std::string status;
};
constexpr auto record_fields(record::of<DreamStagingMarkBody>) {
  using R = DreamStagingMarkBody;
  return record::describe<R>("DreamStagingMarkBody", record::field("id", &R::id), record::field("status", &R::status));
}

struct DreamPromotionBody {
  std::string agent_id;
  std::string summary;
  std::string detail;
  std::string target_type;
  std::optional<std::int64_t> target_id;
  double score = 0;
  std::string phase;
};
constexpr auto record_fields(record::of<DreamPromotionBody>) {
  using R = DreamPromotionBody;
  using record::field;
  return record::describe<R>("DreamPromotionBody", field("agent_id", &R::agent_id), field("summary", &R::summary),
                             field("detail", &R::detail), field("target_type", &R::target_type),
                             field("target_id", &R::target_id), field("score", &R::score), field("phase", &R::phase));
}

struct LimitBody {
  std::uint64_t limit = 0;
};
constexpr auto record_fields(record::of<LimitBody>) {
  using R = LimitBody;
  return record::describe<R>("LimitBody", record::field("limit", &R::limit, record::usize));
}

}  // namespace zelt::memory_store::bodies
