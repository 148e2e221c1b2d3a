#include "memory-store/schema.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/early_log.hpp"
#include "base/paths.hpp"
#include "base/private_folders.hpp"
#include "memory-store/tokens.hpp"

namespace zelt::memory_store {

namespace {

constexpr std::size_t kReembedBatch = 64;
constexpr std::size_t kReembedLogEvery = 10;

constexpr std::string_view kFirstSchema = R"sql(
CREATE TABLE IF NOT EXISTS chunks (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  project_id TEXT NOT NULL,
  path TEXT NOT NULL,
  line_start INTEGER NOT NULL,
  line_end INTEGER NOT NULL,
  content TEXT NOT NULL,
  embedding BLOB NOT NULL,
  mtime INTEGER NOT NULL,
  content_hash TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_chunks_project ON chunks(project_id);
CREATE VIRTUAL TABLE IF NOT EXISTS chunks_fts USING fts5(
  tokens,
  content='',
  contentless_delete=1,
  tokenize='unicode61'
);
CREATE TABLE IF NOT EXISTS spills (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  agent_id TEXT NOT NULL,
  tool_name TEXT NOT NULL,
  summary TEXT NOT NULL,
  content TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  content_hash TEXT DEFAULT ''
);
CREATE TABLE IF NOT EXISTS meta (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS worklog (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  agent_id TEXT NOT NULL,
  project_id TEXT NOT NULL DEFAULT '',
  turn_start INTEGER NOT NULL,
  turn_end INTEGER NOT NULL,
  summary TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS notes (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  type TEXT NOT NULL CHECK(type IN ('preference','lesson','pattern','fact')),
  summary TEXT NOT NULL,
  detail TEXT DEFAULT '',
  embedding BLOB NOT NULL,
  agent_id TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  hit_count INTEGER DEFAULT 0
);
CREATE INDEX IF NOT EXISTS idx_notes_agent ON notes(agent_id);
)sql";

constexpr std::string_view kFirstMigrations[] = {
    "ALTER TABLE notes ADD COLUMN importance REAL NOT NULL DEFAULT 0.5",
    "ALTER TABLE notes ADD COLUMN last_accessed INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE notes ADD COLUMN access_count INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE notes ADD COLUMN decay_rate REAL NOT NULL DEFAULT 0.01",
    "ALTER TABLE spills ADD COLUMN file_path TEXT",
    "ALTER TABLE spills ADD COLUMN file_mtime INTEGER",
    "ALTER TABLE spills ADD COLUMN content_hash TEXT DEFAULT ''",
    "ALTER TABLE spills ADD COLUMN file_mtime_ns INTEGER",
    "ALTER TABLE spills ADD COLUMN file_len INTEGER",
    "CREATE INDEX IF NOT EXISTS idx_spills_hash ON spills(agent_id, tool_name, content_hash)",
    // The chunk upsert finds a file's chunk by this triple; without it every upsert scans the
    // whole project.
    "CREATE INDEX IF NOT EXISTS idx_chunks_file ON chunks(project_id, path, line_start)",
};

// The first schema's list; a rebuilt table names all eleven types.
constexpr std::string_view kFourTypeCheck = "CHECK(type IN ('preference','lesson','pattern','fact'))";

constexpr std::string_view kNotesRebuild = R"sql(
BEGIN;
CREATE TABLE notes_new (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  type TEXT NOT NULL CHECK(type IN ('preference','lesson','pattern','fact','decision','convention','config','pitfall','goal','workflow','general')),
  summary TEXT NOT NULL,
  detail TEXT DEFAULT '',
  embedding BLOB NOT NULL,
  agent_id TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  hit_count INTEGER DEFAULT 0,
  importance REAL NOT NULL DEFAULT 0.5,
  last_accessed INTEGER NOT NULL DEFAULT 0,
  access_count INTEGER NOT NULL DEFAULT 0,
  decay_rate REAL NOT NULL DEFAULT 0.01,
  superseded_by INTEGER DEFAULT NULL
);
INSERT INTO notes_new (id, type, summary, detail, embedding, agent_id, created_at, hit_count,
                       importance, last_accessed, access_count, decay_rate)
  SELECT id, type, summary, detail, embedding, agent_id, created_at, hit_count,
         COALESCE(importance, 0.5), COALESCE(last_accessed, 0), COALESCE(access_count, 0),
         COALESCE(decay_rate, 0.01)
  FROM notes;
DROP TABLE notes;
ALTER TABLE notes_new RENAME TO notes;
CREATE INDEX IF NOT EXISTS idx_notes_agent ON notes(agent_id);
COMMIT;
)sql";

constexpr std::string_view kNotesMigrations[] = {
    "ALTER TABLE notes ADD COLUMN project_root TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE notes ADD COLUMN scope TEXT NOT NULL DEFAULT 'general'",
    "CREATE INDEX IF NOT EXISTS idx_notes_scope ON notes(agent_id, scope, project_root)",
    "ALTER TABLE notes ADD COLUMN last_decayed_at INTEGER NOT NULL DEFAULT 0",
};

constexpr std::string_view kNotesArchive = R"sql(
CREATE TABLE IF NOT EXISTS notes_archive (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  type TEXT NOT NULL,
  summary TEXT NOT NULL,
  detail TEXT DEFAULT '',
  embedding BLOB NOT NULL,
  agent_id TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  hit_count INTEGER DEFAULT 0,
  importance REAL NOT NULL DEFAULT 0.5,
  last_accessed INTEGER NOT NULL DEFAULT 0,
  access_count INTEGER NOT NULL DEFAULT 0,
  decay_rate REAL NOT NULL DEFAULT 0.01,
  superseded_by INTEGER DEFAULT NULL,
  archived_at INTEGER NOT NULL,
  archive_reason TEXT NOT NULL DEFAULT '',
  orig_id INTEGER
);
)sql";

constexpr std::string_view kNotesArchiveMigrations[] = {
    "ALTER TABLE notes_archive ADD COLUMN project_root TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE notes_archive ADD COLUMN scope TEXT NOT NULL DEFAULT 'general'",
};

constexpr std::string_view kKnowledge = R"sql(
CREATE TABLE IF NOT EXISTS knowledge (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  summary TEXT NOT NULL,
  detail TEXT DEFAULT '',
  embedding BLOB NOT NULL,
  source_agent TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL,
  hit_count INTEGER DEFAULT 0,
  importance REAL NOT NULL DEFAULT 0.6,
  last_accessed INTEGER NOT NULL DEFAULT 0,
  access_count INTEGER NOT NULL DEFAULT 0,
  decay_rate REAL NOT NULL DEFAULT 0.005,
  project_root TEXT,
  scope TEXT NOT NULL DEFAULT 'general'
);
CREATE INDEX IF NOT EXISTS idx_knowledge_importance ON knowledge(importance DESC);
)sql";

constexpr std::string_view kKnowledgeMigrations[] = {
    "ALTER TABLE knowledge ADD COLUMN sensitivity INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE knowledge ADD COLUMN project_root TEXT",
    "ALTER TABLE knowledge ADD COLUMN scope TEXT NOT NULL DEFAULT 'general'",
};

constexpr std::string_view kKnowledgeArchive = R"sql(
CREATE TABLE IF NOT EXISTS knowledge_archive (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  summary TEXT NOT NULL,
  detail TEXT DEFAULT '',
  embedding BLOB NOT NULL,
  source_agent TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL,
  hit_count INTEGER DEFAULT 0,
  importance REAL NOT NULL DEFAULT 0.6,
  last_accessed INTEGER NOT NULL DEFAULT 0,
  access_count INTEGER NOT NULL DEFAULT 0,
  decay_rate REAL NOT NULL DEFAULT 0.005,
  sensitivity INTEGER NOT NULL DEFAULT 0,
  project_root TEXT,
  scope TEXT NOT NULL DEFAULT 'general',
  archived_at INTEGER NOT NULL,
  orig_id INTEGER
);
)sql";

constexpr std::string_view kKnowledgeArchiveMigrations[] = {
    "ALTER TABLE knowledge_archive ADD COLUMN project_root TEXT",
    "ALTER TABLE knowledge_archive ADD COLUMN scope TEXT NOT NULL DEFAULT 'general'",
};

constexpr std::string_view kRecallAndDreams = R"sql(
CREATE TABLE IF NOT EXISTS recall_log (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  key_text TEXT NOT NULL,
  key_hash TEXT NOT NULL,
  source_type TEXT NOT NULL,
  agent_id TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_recall_hash ON recall_log(key_hash);
CREATE TABLE IF NOT EXISTS dream_promotions (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  agent_id TEXT NOT NULL,
  summary TEXT NOT NULL,
  detail TEXT DEFAULT '',
  target_type TEXT NOT NULL,
  target_id INTEGER,
  score REAL NOT NULL,
  phase TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS dream_staging (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  agent_id TEXT NOT NULL,
  summary TEXT NOT NULL,
  detail TEXT DEFAULT '',
  score REAL NOT NULL,
  status TEXT NOT NULL DEFAULT 'pending',
  created_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_dream_staging_status ON dream_staging(status);
)sql";

// The tables a re-embedding may name; the only text ever spliced into a statement.
constexpr std::string_view kReembedTables[] = {"knowledge", "notes", "chunks"};

void run_ignored(sqlite::Database& db, std::span<const std::string_view> statements) {
  for (const std::string_view sql : statements) (void)db.exec(sql);
}

// The first column of the first row as an integer; nothing when the query fails.
std::optional<std::int64_t> count_of(sqlite::Database& db, std::string_view sql) {
  auto statement = db.prepare(sql);
  if (!statement) return std::nullopt;
  auto row = statement->step();
  if (!row || !*row) return std::nullopt;
  auto n = statement->int64(0);
  if (!n) return std::nullopt;
  return *n;
}

std::string shown_or_none(const std::optional<std::string>& value) {
  return value && !value->empty() ? *value : std::string("none");
}

// (id, text) rows of a query whose columns are the id and one or two texts (joined by a blank).
Result<std::vector<std::pair<std::int64_t, std::string>>> read_rows(sqlite::Database& db, std::string_view sql,
                                                                     int text_columns) {
  sqlite::Statement statement = ZELT_TRY(db.prepare(sql));
  std::vector<std::pair<std::int64_t, std::string>> rows;
  while (ZELT_TRY(statement.step())) {
    const std::int64_t id = ZELT_TRY(statement.int64(0));
    std::string text = ZELT_TRY(statement.text(1));
    if (text_columns == 2) {
      text += ' ';
      text += ZELT_TRY(statement.text(2));
    }
    rows.emplace_back(id, std::move(text));
  }
  return rows;
}

}  // namespace

std::filesystem::path memory_db_path() { return base::data_dir() / "ai" / "memory" / "index.sqlite"; }

Result<MemoryStore> open_memory_store(Embedder embedder) {
  const std::filesystem::path path = memory_db_path();
  ZELT_TRY(base::create_private_folders(path.parent_path()));
  MemoryStore store{std::move(embedder), {}, {}, {}};
  store.writer = ZELT_TRY(sqlite::Database::open(path, sqlite::OpenMode::ReadWriteCreate));
  (void)store.writer.pragma("journal_mode", "WAL");
  (void)store.writer.busy_timeout(5000);
  store.reader = ZELT_TRY(sqlite::Database::open(path, sqlite::OpenMode::ReadOnly));
  (void)store.reader.busy_timeout(1000);
  sqlite::Database& db = store.writer;

  ZELT_TRY(db.exec(kFirstSchema));
  run_ignored(db, kFirstMigrations);

  std::string notes_sql;
  if (auto definition = db.prepare("SELECT sql FROM sqlite_master WHERE type='table' AND name='notes'")) {
    if (auto row = definition->step(); row && *row) notes_sql = definition->text(0).value_or(std::string());
  }
  const bool has_superseded_by =
      count_of(db, "SELECT COUNT(*) FROM pragma_table_info('notes') WHERE name='superseded_by'").value_or(0) > 0;
  if (notes_sql.find(kFourTypeCheck) != std::string::npos) {
    // A failed rebuild must not leave the connection inside its transaction.
    if (!db.exec(kNotesRebuild)) (void)db.exec("ROLLBACK");
  } else if (!has_superseded_by) {
    (void)db.exec("ALTER TABLE notes ADD COLUMN superseded_by INTEGER DEFAULT NULL");
  }
  run_ignored(db, kNotesMigrations);

  ZELT_TRY(db.exec(kNotesArchive));
  run_ignored(db, kNotesArchiveMigrations);

  if (auto confirmed = count_of(db, "SELECT COUNT(*) FROM pragma_table_info('notes') WHERE name='confirmed'");
      confirmed && *confirmed > 0) {
    if (auto dropped = db.exec("ALTER TABLE notes DROP COLUMN confirmed"); !dropped)
      base::push_log_ring("WARN", "ai.memory",
                          fmt::format("清理 notes.confirmed 失败（该列无人读，不影响功能）: {}", dropped.error().message));
  }

  ZELT_TRY(db.exec(kKnowledge));
  run_ignored(db, kKnowledgeMigrations);
  ZELT_TRY(db.exec(kKnowledgeArchive));
  run_ignored(db, kKnowledgeArchiveMigrations);
  ZELT_TRY(db.exec(kRecallAndDreams));

  ZELT_TRY(reembed_if_model_changed(store));
  ZELT_TRY(check_fts_algo(store));
  return store;
}

Result<std::optional<std::string>> get_meta(MemoryStore& store, std::string_view key) {
  sqlite::Statement select = ZELT_TRY(store.writer.prepare("SELECT value FROM meta WHERE key = ?1"));
  ZELT_TRY(select.bind(1, key));
  if (!ZELT_TRY(select.step())) return std::optional<std::string>();
  return std::optional<std::string>(ZELT_TRY(select.text(0)));
}

Result<void> set_meta(MemoryStore& store, std::string_view key, std::string_view value) {
  sqlite::Statement upsert = ZELT_TRY(store.writer.prepare(
      "INSERT INTO meta (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value"));
  ZELT_TRY(upsert.bind(1, key));
  ZELT_TRY(upsert.bind(2, value));
  return upsert.run();
}

Result<void> reembed_table(MemoryStore& store, std::string_view table,
                           const std::vector<std::pair<std::int64_t, std::string>>& rows) {
  if (rows.empty()) return {};
  const auto* known = std::find(std::begin(kReembedTables), std::end(kReembedTables), table);
  if (known == std::end(kReembedTables)) return std::unexpected(Error::format("unknown table {}", table));
  const bool hashed_only = table == "notes";

  sqlite::Transaction transaction = ZELT_TRY(sqlite::Transaction::begin(store.writer));
  sqlite::Statement update = ZELT_TRY(store.writer.prepare(fmt::format("UPDATE {} SET embedding = ?1 WHERE id = ?2", *known)));
  for (std::size_t start = 0, batch = 0; start < rows.size(); start += kReembedBatch, ++batch) {
    const std::size_t end = std::min(rows.size(), start + kReembedBatch);
    std::vector<std::string> texts;
    texts.reserve(end - start);
    for (std::size_t i = start; i < end; ++i) texts.push_back(rows[i].second);
    std::vector<Embedding> vectors;
    if (hashed_only) {
      for (const std::string& text : texts) vectors.push_back(hashed_embedding(text));
    } else {
      vectors = ZELT_TRY(embed_passages(store.embedder, texts));
    }
    if (vectors.size() != texts.size())
      return std::unexpected(Error::format("embedding 数量不匹配: table={} expected={} got={}", table, texts.size(),
                                           vectors.size()));
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const std::string blob = embedding_to_blob(vectors[i]);
      update.reset();
      ZELT_TRY(update.bind_blob(1, std::as_bytes(std::span(blob.data(), blob.size()))));
      ZELT_TRY(update.bind(2, rows[start + i].first));
      ZELT_TRY(update.run());
    }
    if (batch % kReembedLogEvery == 0)
      base::push_log_ring("INFO", "memory.embed", fmt::format("re-embedding {}: {}/{}", table, end, rows.size()));
  }
  ZELT_TRY(transaction.commit());
  if (*known == std::string_view("chunks")) store.chunk_vectors.clear();
  base::push_log_ring("INFO", "memory.embed", fmt::format("re-embedding {} done: {} rows", table, rows.size()));
  return {};
}

Result<void> reembed_if_model_changed(MemoryStore& store) {
  const std::string tag = embed_algo(store.embedder);
  const std::optional<std::string> stored = ZELT_TRY(get_meta(store, "embed_algo"));
  if (stored == tag) return {};
  base::push_log_ring("INFO", "memory.embed",
                      fmt::format("re-embedding local memory store ({} → {})", shown_or_none(stored), tag));
  auto knowledge = ZELT_TRY(read_rows(store.writer, "SELECT id, summary, detail FROM knowledge", 2));
  ZELT_TRY(reembed_table(store, "knowledge", knowledge));
  auto notes = ZELT_TRY(read_rows(store.writer, "SELECT id, summary, detail FROM notes", 2));
  ZELT_TRY(reembed_table(store, "notes", notes));
  auto chunks = ZELT_TRY(read_rows(store.writer, "SELECT id, content FROM chunks", 1));
  ZELT_TRY(reembed_table(store, "chunks", chunks));
  return set_meta(store, "embed_algo", tag);
}

Result<void> check_fts_algo(MemoryStore& store) {
  const std::optional<std::string> stored = ZELT_TRY(get_meta(store, "chunks_fts_algo"));
  if (stored == kChunksFtsAlgo) return {};
  base::push_log_ring("INFO", "memory.fts",
                      fmt::format("rebuilding chunks FTS index ({} → {})", shown_or_none(stored), kChunksFtsAlgo));
  sqlite::Database& db = store.writer;
  sqlite::Transaction transaction = ZELT_TRY(sqlite::Transaction::begin(db));
  if (auto cleared = db.exec("DELETE FROM chunks_fts"); !cleared)
    return std::unexpected(Error::format("清空 chunks_fts 失败: {}", cleared.error().message));
  sqlite::Statement page = ZELT_TRY(db.prepare("SELECT id, content FROM chunks WHERE id > ?1 ORDER BY id LIMIT 500"));
  sqlite::Statement insert = ZELT_TRY(db.prepare("INSERT INTO chunks_fts(rowid, tokens) VALUES (?1, ?2)"));
  std::int64_t last = 0;
  for (;;) {
    page.reset();
    ZELT_TRY(page.bind(1, last));
    std::vector<std::pair<std::int64_t, std::string>> rows;
    while (ZELT_TRY(page.step())) rows.emplace_back(ZELT_TRY(page.int64(0)), ZELT_TRY(page.text(1)));
    if (rows.empty()) break;
    for (const auto& [id, content] : rows) {
      insert.reset();
      ZELT_TRY(insert.bind(1, id));
      ZELT_TRY(insert.bind(2, fts_token_text(content)));
      ZELT_TRY(insert.run());
      last = id;
    }
  }
  ZELT_TRY(transaction.commit());
  return set_meta(store, "chunks_fts_algo", kChunksFtsAlgo);
}

}  // namespace zelt::memory_store
