// The settings of the memory layer, held under the configuration key `memory`: where the memory
// store lives (the local database or a remote memory server), the budgets of compaction and
// context assembly, project indexing limits, the embedding backend, retrieval budgets, which notes
// are recorded and injected, the size of the global knowledge base, and the dreaming sweep.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "ai/config/dreaming_settings.hpp"
#include "base/record/record.hpp"

namespace zelt::config {

// Where the memory store lives: the local database, or the remote memory server reached at
// `remote_base_url` with `remote_admin_token`.
enum class MemoryStoreBackend { Local, ZeltAgent };
constexpr auto record_words(record::of<MemoryStoreBackend>) {
  return record::words<MemoryStoreBackend>("MemoryStoreBackend", "local", "zelt_agent");
}

enum class GenerativeCompactMode { Off, Auto };
constexpr auto record_words(record::of<GenerativeCompactMode>) {
  return record::words<GenerativeCompactMode>("GenerativeCompactMode", "off", "auto");
}

// How the memory store computes embedding vectors: the hashed bag of tokens, or the local
// embedding model.
enum class EmbeddingBackend { Hash, LocalModel };
constexpr auto record_words(record::of<EmbeddingBackend>) {
  return record::words<EmbeddingBackend>("EmbeddingBackend", "hash", "fastembed");
}

// The member initialisers are the record default, taken when the configuration has no `memory`
// key. A present `memory` object (or array) settles its missing keys to the same values except
// `auto_consolidate`, which is then false: a configuration without `memory` consolidates notes
// automatically, one with `"memory": {}` does not.
//
// `remote_admin_token` is a secret (see feature_secret_fields.hpp); the codec keeps it as text.
struct MemorySettings {
  MemoryStoreBackend store_backend = MemoryStoreBackend::Local;
  std::string remote_base_url;
  std::string remote_admin_token;
  bool enabled = true;
  std::size_t keep_recent_turns = 4;
  std::size_t summarize_after_turns = 10;
  std::size_t max_tool_result_chars = 4000;
  // Limit on `read_file` results: the larger of this and `max_tool_result_chars`; 0 means 8000.
  std::size_t read_inline_chars = 8000;
  std::size_t max_summary_chars = 3000;
  std::size_t compact_water_tokens = 32000;
  std::size_t context_target_tokens = 0;
  std::size_t context_hard_tokens = 0;
  bool context_governor_enabled = true;
  std::size_t context_focus_max_chars = 1200;
  std::size_t decision_log_max_entries = 20;
  std::size_t reanchor_every_tool_rounds = 8;
  std::uint8_t context_soft_water_pct = 40;
  GenerativeCompactMode generative_compact = GenerativeCompactMode::Auto;
  bool auto_index_project = true;
  std::size_t index_max_files = 1000;
  std::uint64_t index_max_file_bytes = 262144;
  EmbeddingBackend embedding_backend = EmbeddingBackend::Hash;
  std::size_t retrieval_budget_chars = 8000;
  std::size_t runtime_ctx_budget_chars = 8000;
  std::size_t search_top_k = 8;
  std::size_t worklog_interval = 10;
  bool note_preferences = true;
  bool note_lessons = true;
  bool note_patterns = true;
  bool note_facts = true;
  bool inject_notes = true;
  bool inject_lessons = true;
  bool auto_consolidate = true;
  bool inject_global_knowledge = true;
  // Entries over the limit move to the archive; none is deleted.
  std::size_t knowledge_max_entries = 500;
  bool proactive_knowledge = true;
  DreamingSettings dreaming;

  bool operator==(const MemorySettings&) const = default;
};

constexpr auto record_fields(record::of<MemorySettings>) {
  using R = MemorySettings;
  using record::field;
  using record::usize;
  return record::describe<R>(
      "MemorySettings", record::defaults, field("store_backend", &R::store_backend),
      field("remote_base_url", &R::remote_base_url), field("remote_admin_token", &R::remote_admin_token),
      field("enabled", &R::enabled), field("keep_recent_turns", &R::keep_recent_turns, usize),
      field("summarize_after_turns", &R::summarize_after_turns, usize),
      field("max_tool_result_chars", &R::max_tool_result_chars, usize),
      field("read_inline_chars", &R::read_inline_chars, usize),
      field("max_summary_chars", &R::max_summary_chars, usize),
      field("compact_water_tokens", &R::compact_water_tokens, usize),
      field("context_target_tokens", &R::context_target_tokens, usize),
      field("context_hard_tokens", &R::context_hard_tokens, usize),
      field("context_governor_enabled", &R::context_governor_enabled),
      field("context_focus_max_chars", &R::context_focus_max_chars, usize),
      field("decision_log_max_entries", &R::decision_log_max_entries, usize),
      field("reanchor_every_tool_rounds", &R::reanchor_every_tool_rounds, usize),
      field("context_soft_water_pct", &R::context_soft_water_pct), field("generative_compact", &R::generative_compact),
      field("auto_index_project", &R::auto_index_project), field("index_max_files", &R::index_max_files, usize),
      field("index_max_file_bytes", &R::index_max_file_bytes), field("embedding_backend", &R::embedding_backend),
      field("retrieval_budget_chars", &R::retrieval_budget_chars, usize),
      field("runtime_ctx_budget_chars", &R::runtime_ctx_budget_chars, usize),
      field("search_top_k", &R::search_top_k, usize), field("worklog_interval", &R::worklog_interval, usize),
      field("note_preferences", &R::note_preferences), field("note_lessons", &R::note_lessons),
      field("note_patterns", &R::note_patterns), field("note_facts", &R::note_facts),
      field("inject_notes", &R::inject_notes), field("inject_lessons", &R::inject_lessons),
      field("auto_consolidate", &R::auto_consolidate, record::default_with([] { return false; })),
      field("inject_global_knowledge", &R::inject_global_knowledge),
      field("knowledge_max_entries", &R::knowledge_max_entries, usize),
      field("proactive_knowledge", &R::proactive_knowledge), field("dreaming", &R::dreaming));
}
ZELT_RECORD_CODEC_DECLARE(MemorySettings);

// The record default: what a configuration without `memory` holds (`auto_consolidate` true).
MemorySettings default_memory_settings();

}  // namespace zelt::config
