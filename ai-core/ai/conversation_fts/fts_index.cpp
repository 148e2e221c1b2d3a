#include "ai/conversation_fts/fts_index.hpp"

#include <limits>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "ai/conversation/conversation_index.hpp"
#include "ai/conversation_fts/archives.hpp"
#include "ai/conversation_fts/transcript_text.hpp"
#include "ai/secret_guard/secret_redaction.hpp"
#include "base/private_folders.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::conversation_fts {

namespace {

constexpr std::string_view kSchema =
    "CREATE TABLE IF NOT EXISTS fts_meta (\n  key TEXT PRIMARY KEY,\n  value TEXT NOT NULL\n);\n"
    "CREATE VIRTUAL TABLE IF NOT EXISTS conversation_fts USING fts5(\n  conv_id UNINDEXED,\n"
    "  agent_id UNINDEXED,\n  project_root UNINDEXED,\n  title,\n  body,\n  updated_at UNINDEXED,\n"
    "  tokenize = 'trigram'\n);";
constexpr std::string_view kMetaInsert = "INSERT OR IGNORE INTO fts_meta(key, value) VALUES ('schema', ?1)";
constexpr std::string_view kDeleteRow = "DELETE FROM conversation_fts WHERE conv_id = ?1";
constexpr std::string_view kInsertRow =
    "INSERT INTO conversation_fts(conv_id, agent_id, project_root, title, body, updated_at)\n"
    "         VALUES (?1, ?2, ?3, ?4, ?5, ?6)";

// A sum that stops at the largest value instead of wrapping.
std::size_t saturating_add(std::size_t a, std::size_t b) {
  return a > std::numeric_limits<std::size_t>::max() - b ? std::numeric_limits<std::size_t>::max() : a + b;
}

struct SharedConnection {
  std::mutex mu;
  std::optional<sqlite::Database> db;  // guarded by mu
};

SharedConnection& shared_connection() {
  static SharedConnection* slot = new SharedConnection;  // lives until the process ends
  return *slot;
}

}  // namespace

std::filesystem::path fts_db_path() { return conversation::conversations_dir() / "fts.sqlite"; }

Result<sqlite::Database> open_fts_connection(const std::filesystem::path& path) {
  if (path.has_parent_path()) ZELT_TRY(base::create_private_folders(path.parent_path()));
  sqlite::Database db = ZELT_TRY(sqlite::Database::open(path, sqlite::OpenMode::ReadWriteCreate));
  (void)db.pragma("journal_mode", "WAL");
  (void)db.busy_timeout(5000);
  if (auto created = db.exec(kSchema); !created)
    return std::unexpected(Error::format("FTS5 初始化失败: {}", created.error().message));
  sqlite::Statement meta = ZELT_TRY(db.prepare(kMetaInsert));
  ZELT_TRY(meta.bind(1, "1"));
  ZELT_TRY(meta.run());
  return db;
}

Result<void> delete_fts_row(sqlite::Database& db, std::string_view conv_id) {
  sqlite::Statement remove = ZELT_TRY(db.prepare(kDeleteRow));
  ZELT_TRY(remove.bind(1, conv_id));
  return remove.run();
}

Result<void> upsert_fts_row(sqlite::Database& db, std::string_view conv_id, std::string_view agent_id,
                            const std::optional<std::string>& project_root, std::string_view title,
                            std::string_view body, std::int64_t updated_at) {
  ZELT_TRY(delete_fts_row(db, conv_id));
  sqlite::Statement insert = ZELT_TRY(db.prepare(kInsertRow));
  ZELT_TRY(insert.bind(1, conv_id));
  ZELT_TRY(insert.bind(2, agent_id));
  ZELT_TRY(insert.bind(3, project_root));
  ZELT_TRY(insert.bind(4, title));
  ZELT_TRY(insert.bind(5, body));
  ZELT_TRY(insert.bind(6, updated_at));
  return insert.run();
}

std::string conversation_fts_body(const conversation::ConversationSnapshot& snapshot) {
  std::string joined;
  auto add = [&joined, first = true](std::string_view text) mutable {
    if (!first) joined += '\n';
    joined += text;
    first = false;
  };
  if (!snapshot.meta.title.empty()) add(snapshot.meta.title);
  if (!snapshot.rolling_summary.empty()) add(snapshot.rolling_summary);
  for (const chat::UiMessage& message : snapshot.ui_messages) {
    if (message.role == chat::UiRole::System || base::is_unicode_blank(message.text)) continue;
    add(message.text);
  }
  const std::string masked = secret_guard::redact_secrets_in_text(joined);
  return std::string(base::prefix_chars(masked, kTranscriptCharLimit));
}

Result<void> index_conversation_snapshot(sqlite::Database& db, const conversation::ConversationSnapshot& snapshot) {
  const conversation::ConversationMeta& meta = snapshot.meta;
  return upsert_fts_row(db, meta.id, meta.agent_id, meta.project_root, meta.title, conversation_fts_body(snapshot),
                        meta.updated_at);
}

Result<void> with_shared_fts_connection(const std::function<Result<void>(sqlite::Database&)>& operation) {
  SharedConnection& slot = shared_connection();
  {
    std::lock_guard lock(slot.mu);
    if (!slot.db) {
      auto opened = open_fts_connection(fts_db_path());
      if (!opened) return std::unexpected(std::move(opened).error());
      slot.db = std::move(*opened);
    }
    if (auto done = operation(*slot.db)) return done;
  }
  // The connection may be stale (file replaced, schema gone): one retry on a new one.
  std::lock_guard lock(slot.mu);
  auto reopened = open_fts_connection(fts_db_path());
  if (!reopened) return std::unexpected(std::move(reopened).error());
  slot.db = std::move(*reopened);
  return operation(*slot.db);
}

void reset_shared_fts_connection() {
  SharedConnection& slot = shared_connection();
  std::lock_guard lock(slot.mu);
  slot.db.reset();
}

void index_conversation(const conversation::ConversationSnapshot& snapshot) {
  auto done = with_shared_fts_connection(
      [&snapshot](sqlite::Database& db) { return index_conversation_snapshot(db, snapshot); });
  if (!done) log::warn(kLogTarget, fmt::format("索引会话失败 {}: {}", snapshot.meta.id, done.error().message));
}

void remove_conversation_from_fts(std::string_view id) {
  auto done = with_shared_fts_connection([id](sqlite::Database& db) { return delete_fts_row(db, id); });
  if (!done) log::warn(kLogTarget, fmt::format("删除 FTS 条目失败 {}: {}", id, done.error().message));
}

void add_fts_store_hooks(conversation::ConversationStoreHooks& hooks) {
  hooks.index_conversation = [](const conversation::ConversationSnapshot& snapshot) { index_conversation(snapshot); };
  hooks.remove_conversation_from_fts = [](std::string_view id) { remove_conversation_from_fts(id); };
}

void ensure_fts_ready() {
  std::size_t rows = 0;
  std::size_t listed = 0;
  {
    auto db = open_fts_connection(fts_db_path());
    if (!db) return;
    if (auto count = db->prepare("SELECT COUNT(*) FROM conversation_fts")) {
      if (auto row = count->step(); row && *row) {
        if (auto n = count->int64(0); n && *n > 0) rows = static_cast<std::size_t>(*n);
      }
    }
    listed = conversation::load_conversation_index().size();
  }
  if (listed > saturating_add(rows, 8) || (rows == 0 && listed > 0)) {
    if (auto rebuilt = rebuild_fts_index(fts_db_path()); !rebuilt)
      log::warn(kLogTarget, fmt::format("重建会话 FTS 失败: {}", rebuilt.error().message));
  }
}

Result<std::size_t> rebuild_fts_index(const std::filesystem::path& path) {
  sqlite::Database db = ZELT_TRY(open_fts_connection(path));
  ZELT_TRY(db.exec("DELETE FROM conversation_fts"));
  std::size_t written = 0;
  for (const conversation::ConversationMeta& meta : conversation::load_conversation_index()) {
    const auto snapshot = conversation::load_conversation_snapshot(meta.id);
    if (!snapshot) continue;
    ZELT_TRY(index_conversation_snapshot(db, *snapshot));
    ++written;
  }
  if (auto archived = index_archive_files(db)) written += *archived;
  return written;
}

}  // namespace zelt::conversation_fts
