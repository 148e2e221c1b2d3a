// The full-text index of conversations: one SQLite database "fts.sqlite" beside the snapshots
// with one FTS5 table (trigram tokenizer, so substrings of any script match without word
// splitting). A row per saved conversation and per archived piece; the index is disposable and
// rebuilt from the snapshots and archive files when it lags behind the conversation index.
// Writes of normal work go through one process-wide shared connection under a mutex, with one
// reconnect-and-retry; searches, counts and rebuilds open connections of their own. Problems
// are logged under "ai.fts"; indexing and removal never fail their callers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ai/conversation/conversation_snapshot.hpp"
#include "base/error.hpp"
#include "memory-store/sqlite/database.hpp"

namespace zelt::conversation_fts {

inline constexpr std::string_view kLogTarget = "ai.fts";

// "fts.sqlite" in the conversations folder.
std::filesystem::path fts_db_path();

// Opens (creating folder, file and schema when missing) a connection in WAL mode with a busy
// timeout of 5000 ms. Errors: the folder's or SQLite's text, or "FTS5 初始化失败: {}".
Result<sqlite::Database> open_fts_connection(const std::filesystem::path& path);

// Replaces the row of `conv_id` (delete, then insert; an absent project root is NULL). The first
// failing statement's text is the error; a failed insert leaves the old row deleted.
Result<void> upsert_fts_row(sqlite::Database& db, std::string_view conv_id, std::string_view agent_id,
                            const std::optional<std::string>& project_root, std::string_view title,
                            std::string_view body, std::int64_t updated_at);
Result<void> delete_fts_row(sqlite::Database& db, std::string_view conv_id);

// The searchable body of a snapshot: its title, rolling summary and non-system, non-blank UI
// texts joined by "\n", secrets masked, cut to 80000 characters.
std::string conversation_fts_body(const conversation::ConversationSnapshot& snapshot);

// The row of a conversation from its snapshot.
Result<void> index_conversation_snapshot(sqlite::Database& db, const conversation::ConversationSnapshot& snapshot);

// Runs `operation` on the process-wide shared connection (opened on first use at fts_db_path):
// on failure the connection is replaced by a new one and the operation runs once more; that
// result is final. The mutex is held for each attempt. Any thread.
Result<void> with_shared_fts_connection(const std::function<Result<void>(sqlite::Database&)>& operation);

// Closes the shared connection; the next use opens a new one. For tests that replace the file.
void reset_shared_fts_connection();

// The conversation store's save and delete hooks: update or remove the conversation's row on the
// shared connection; a final failure is logged ("索引会话失败 {}: {}", "删除 FTS 条目失败 {}: {}").
// Archive rows of a deleted conversation stay.
void index_conversation(const conversation::ConversationSnapshot& snapshot);
void remove_conversation_from_fts(std::string_view id);

// Fills the full-text members of the conversation store's hooks (the program installs them).
void add_fts_store_hooks(conversation::ConversationStoreHooks& hooks);

// Rebuilds the index when it holds more than 8 rows fewer than the conversation index lists, or
// none while conversations exist. Does nothing when the database cannot be opened; a failed
// rebuild is logged. Run before every search.
void ensure_fts_ready();

// Empties the table and indexes every listed conversation whose snapshot loads, then the archive
// files; answers the number of rows written. Not one transaction: a failure keeps the rows
// written before it.
Result<std::size_t> rebuild_fts_index(const std::filesystem::path& path);

}  // namespace zelt::conversation_fts
