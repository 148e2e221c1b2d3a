// The memory context of the prompt: one text appended to the system prompt every turn, made of
// sections (conversation summary, task panel, recent work log, files read and spilled, user
// preferences, lessons, background task feedback, shared knowledge, a knowledge search hint,
// related project chunks, related notes) in the session's language. A character budget decides
// which priority classes are kept; the summary has the first claim. Every failure inside leaves
// its section out; the call never fails. Runs on the session's thread; several sessions may run
// it at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ai/chat/chat_message.hpp"
#include "ai/config/ai_config.hpp"
#include "ai/permissions/permission_category.hpp"
#include "memory-store/records.hpp"

namespace zelt::memory {

struct ContextSection {
  int priority_class = 0;  // 0 (kept first) to 6
  std::string text;
};

struct BudgetAllocation {
  std::vector<int> kept_classes;  // ascending
  bool summary_cut = false;
  std::size_t summary_limit = 0;  // characters, when cut
  bool operator==(const BudgetAllocation&) const = default;
};

// Classes in ascending order against the budget (0 counts as 1), whole classes only: class 0 is
// always kept (cut to what is left), any other class only when all of it fits.
BudgetAllocation allocate_context_budget(std::span<const ContextSection> sections, std::size_t budget);

// The first `project_limit` notes of scope "project" (ASCII case ignored) and the first note of
// any other scope, in their order.
std::vector<memory_store::NoteEntry> limit_notes_by_scope(std::span<const memory_store::NoteEntry> notes,
                                                          std::size_t project_limit);

struct RenderedChunks {
  std::string text;
  std::vector<std::int64_t> injected_ids;
};
// "- [path] id (score 0.00)\n{first 600 characters}\n" per hit scoring at least 0.05, stopping at
// the first that would pass `budget` characters.
RenderedChunks render_chunk_hits(std::span<const memory_store::SearchHit> hits, std::size_t budget);

// The recall cache of related project chunks: rendered texts by (agent, project, query, top k)
// for 30 seconds, at most 128. One mutex, never held during a search. Any thread.
class ChunkRecallCache {
 public:
  using Clock = std::function<std::int64_t()>;  // whole seconds since 1970
  explicit ChunkRecallCache(Clock now = {});
  std::int64_t now() const;
  // Drops the entries older than 30 s, then gives the text under `key`.
  std::optional<std::string> find(const std::string& key, std::int64_t now);
  // Stores `text` under `key` at `now`, first dropping the oldest entry when 128 are held.
  void store(const std::string& key, std::string text, std::int64_t now);

 private:
  struct Entry {
    std::string text;
    std::int64_t stored_at = 0;
  };
  Clock now_;
  std::mutex mu_;
  std::unordered_map<std::string, Entry> entries_;  // guarded by mu_
};

// The process's cache.
ChunkRecallCache& process_chunk_recall_cache();

// The message judgements of the prompt layer: a trivial message ("ok") and a question about
// conventions. Built in (until the message classification is installed): neither.
struct MessageClassifiers {
  std::function<bool(std::string_view)> is_trivial_message;
  std::function<bool(std::string_view)> asks_about_conventions;
};
void install_message_classifiers(MessageClassifiers classifiers);

struct MemoryContextRequest {
  std::string summary;  // the rolling summary
  std::span<const chat::ChatMessage> messages;
  config::MemorySettings settings;
  std::optional<std::filesystem::path> project_root;
  std::string agent_id;
  std::optional<std::string> task_panel;
  bool skip_project_recall = false;
  const config::PermissionSet* permissions = nullptr;
  const permissions::SessionGrants* granted = nullptr;
  bool english = false;
  std::optional<std::string> background_feedback;  // a complete section text
};

// The memory context for this turn, opening the memory backend of the current configuration.
std::string build_memory_context(const MemoryContextRequest& request,
                                 ChunkRecallCache& cache = process_chunk_recall_cache());

}  // namespace zelt::memory
