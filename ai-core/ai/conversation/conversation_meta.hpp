// One conversation's metadata (also the element of the conversation index), the folder where
// conversations are kept, the check that makes an id safe as a file name, and the one normal
// form in which project roots are stored and compared.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/record/record.hpp"

namespace zelt::conversation {

struct ConversationMeta {
  std::string id;
  std::string title;
  std::string agent_id;
  std::string project_root;  // normal form (normalize_project_root), empty when none
  std::int64_t created_at = 0;  // Unix seconds
  std::int64_t updated_at = 0;  // Unix seconds; the index sorts by it
  std::uint64_t turn_count = 0;  // 0: the conversation has no content
  std::uint32_t token_count = 0;
  std::optional<std::int64_t> imported_at;
  std::optional<std::string> team_id;
  bool operator==(const ConversationMeta&) const = default;
};

constexpr auto record_fields(record::of<ConversationMeta>) {
  using M = ConversationMeta;
  return record::describe<M>(
      "ConversationMeta", record::field("id", &M::id), record::field("title", &M::title),
      record::field("agent_id", &M::agent_id), record::field("project_root", &M::project_root),
      record::field("created_at", &M::created_at), record::field("updated_at", &M::updated_at),
      record::field("turn_count", &M::turn_count), record::field("token_count", &M::token_count),
      record::field("imported_at", &M::imported_at, record::skip_if_none, record::default_value),
      record::field("team_id", &M::team_id, record::skip_if_none, record::default_value));
}
ZELT_RECORD_CODEC_DECLARE(ConversationMeta);

// One earlier topic offered to the model: the title and id of the first entry whose id equals
// `id` exactly, and its update time as the UTC date "%Y-%m-%d" (empty when the time is no date).
struct TopicEntry {
  std::string title;
  std::string id;
  std::string date;
  bool operator==(const TopicEntry&) const = default;
};
std::optional<TopicEntry> topic_entry(std::string_view id, std::span<const ConversationMeta> entries);

// A snapshot file read for its metadata alone (the index rebuild): the one key `meta`, every
// other key skipped unread.
struct Head {
  ConversationMeta meta;
  bool operator==(const Head&) const = default;
};
constexpr auto record_fields(record::of<Head>) {
  return record::describe<Head>("Head", record::field("meta", &Head::meta));
}
ZELT_RECORD_CODEC_DECLARE(Head);

// The metadata of a whole snapshot text; only white space may follow the record.
Result<Head> head_from_json(std::string_view text);

// The title of a conversation nobody named.
inline constexpr std::string_view kUntitledConversation = "新对话";

// "conversations" in the data directory's "ai" folder: snapshots, the index, the side files.
std::filesystem::path conversations_dir();

// Whether `id` may name files of the conversations folder: one plain file-name component, not
// empty, not "." or "..", not the index's stem "index", without slash, backslash or colon. Ids
// come from clients too, so every path of a conversation is formed only after this check.
bool is_valid_conversation_id(std::string_view id);

// The snapshot file "{id}.json"; nothing for an id that fails the check.
std::optional<std::filesystem::path> conversation_snapshot_path(std::string_view id);

// A side file "{id}{suffix}" of the conversations folder (".ui.jsonl", ".tail.jsonl"); nothing
// for an id that fails the check.
std::optional<std::filesystem::path> conversation_side_file(std::string_view id,
                                                            std::string_view suffix);

// A fresh conversation: a random version-4 id, both times now (Unix seconds, from `now_secs`
// when given), the title trimmed with line feeds as spaces and cut to 30 characters plus "…"
// ("新对话" when blank or not given), the project root in normal form.
ConversationMeta new_conversation_meta(std::string_view agent_id,
                                       std::optional<std::string_view> project_root,
                                       std::optional<std::string_view> title,
                                       std::optional<std::int64_t> now_secs = std::nullopt);

// The form in which project roots are stored and compared: trimmed, trailing slashes and
// backslashes removed, canonicalised through the file system when that works (else the text
// itself), trailing separators removed again. Blank or separators only give the empty text.
std::string normalize_project_root(std::string_view root);

}  // namespace zelt::conversation
