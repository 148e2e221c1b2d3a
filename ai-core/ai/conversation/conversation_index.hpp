// The conversation index "index.json": the list of every stored conversation. It is defensive by
// design: the file is read again right before each change, a change is given up rather than risk
// losing entries, and snapshot files missing from the list are found and re-listed on load. No
// lock is taken (the last writer wins; reconciliation re-lists what a lost write dropped). All
// functions may run on any thread; problems are logged under "ai.session_store".
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ai/conversation/conversation_meta.hpp"

namespace zelt::conversation {

struct ConversationIndex {
  std::vector<ConversationMeta> conversations;
  bool operator==(const ConversationIndex&) const = default;
};

constexpr auto record_fields(record::of<ConversationIndex>) {
  return record::describe<ConversationIndex>(
      "ConversationIndex", record::field("conversations", &ConversationIndex::conversations));
}
ZELT_RECORD_CODEC_DECLARE(ConversationIndex);

std::filesystem::path conversation_index_path();

// What reading the file gave: absent (no file), the list, or the error text (already logged;
// an unparsable file has been moved aside as "index.corrupt-%Y%m%d-%H%M%S").
struct IndexAbsent {};
using IndexRead = std::variant<IndexAbsent, std::vector<ConversationMeta>, std::string>;
IndexRead read_index_file();

// Writes the list pretty (two spaces), atomically; failures are logged.
void write_index_file(const std::vector<ConversationMeta>& list);

// Stable sort by `updated_at` descending; of the empty untitled entries ("新对话", no turns)
// sharing (team, agent, project root) only the first is kept.
void sort_and_dedup_index(std::vector<ConversationMeta>& list);

// Of the empty untitled entries ("新对话", no turns) sharing one key, the first is kept and the
// later ones removed; the key is the team and project root when the entry has a team, else the
// agent and project root. Every other entry stays; the order is kept.
void drop_repeated_empty_conversations(std::vector<ConversationMeta>& list);

// The stored list with re-listing of snapshot files that it misses; never fails.
std::vector<ConversationMeta> load_conversation_index();

// Adds or replaces (by id) `entries` in the stored index; refuses when the stored file cannot be
// read.
void merge_save(const std::vector<ConversationMeta>& entries);

// Removes `id` from `list` and from the stored index (refused, for the stored part, when the
// file cannot be read).
void remove_saved(std::vector<ConversationMeta>& list, std::string_view id);

// Writes the whole list, refused when the stored file cannot be read, when an empty list would
// replace a non-empty one, or when the list is shorter than the stored one.
void save_index(const std::vector<ConversationMeta>& list);

// Entries of one agent (exact id), newest first (stable).
std::vector<const ConversationMeta*> entries_for_agent(const std::vector<ConversationMeta>& list,
                                                       std::string_view agent_id);
// Entries whose project root has the normal form of `project_root`, newest first (stable).
std::vector<const ConversationMeta*> entries_for_project(const std::vector<ConversationMeta>& list,
                                                         std::string_view project_root);

// The conversations of one agent in one project, newest first: entries of the agent whose root
// equals the given root in normal form, or is empty (rootless conversations count everywhere).
// Without a root, only the rootless ones.
std::vector<const ConversationMeta*> conversations_for_agent(
    const std::vector<ConversationMeta>& list, std::string_view agent_id,
    std::optional<std::string_view> project_root);

// Moves every entry of a vanished project root to `new_root` (index and snapshots); nothing while
// something still exists at the old root. Returns the ids moved.
std::vector<std::string> migrate_stale_project_root(std::vector<ConversationMeta>& list,
                                                    std::string_view old_root,
                                                    std::string_view new_root);

}  // namespace zelt::conversation
