#include "memory-store/schema.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/paths.hpp"
#include "base/testing/early_log_capture.hpp"
#include "base/testing/source_root.hpp"
#include "memory-store/embed_testing.hpp"
#include "memory-store/tokens.hpp"

namespace zelt::memory_store {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class MemorySchemaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::error_code ec;
    std::filesystem::remove_all(memory_db_path().parent_path(), ec);
    zelt::testing::EarlyLogCapture::instance().clear();
  }

  static MemoryStore open_hashed() {
    auto store = open_memory_store(HashedEmbedder{});
    EXPECT_TRUE(store) << store.error().message;
    return std::move(*store);
  }

  // The messages logged since the last clear, as "target: message".
  static std::vector<std::string> logged() {
    std::vector<std::string> lines;
    for (const auto& e : zelt::testing::EarlyLogCapture::instance().entries())
      lines.push_back(e.target + ": " + e.message);
    zelt::testing::EarlyLogCapture::instance().clear();
    return lines;
  }

  static std::optional<std::string> meta_of(MemoryStore& store, std::string_view key) {
    auto value = get_meta(store, key);
    EXPECT_TRUE(value) << value.error().message;
    return value.value_or(std::nullopt);
  }

  static std::int64_t count(sqlite::Database& db, const std::string& sql) {
    auto s = db.prepare(sql);
    EXPECT_TRUE(s) << s.error().message;
    EXPECT_EQ(s->step(), true);
    return s->int64(0).value_or(-1);
  }

  static std::string schema_dump(sqlite::Database& db) {
    auto s = db.prepare("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name");
    std::string out;
    while (s && s->step().value_or(false)) {
      out += s->text(0).value_or("") + " " + s->text(1).value_or("") + " " + s->text(2).value_or("") + "\n";
      out += s->text(3).value_or("(no sql)") + "\n\n";
    }
    return out;
  }

  static void insert_notes(sqlite::Database& db, int n) {
    auto insert = db.prepare(
        "INSERT INTO notes (type, summary, detail, embedding, agent_id, created_at) VALUES ('fact', ?1, ?2, x'', 'a', 1)");
    for (int i = 0; i < n; ++i) {
      insert->reset();
      ASSERT_TRUE(insert->bind(1, fmt::format("note {}", i)));
      ASSERT_TRUE(insert->bind(2, "river stone"));
      ASSERT_TRUE(insert->run());
    }
  }
  static void insert_knowledge(sqlite::Database& db, int n) {
    auto insert =
        db.prepare("INSERT INTO knowledge (summary, detail, embedding, created_at) VALUES (?1, 'detail', x'', 1)");
    for (int i = 0; i < n; ++i) {
      insert->reset();
      ASSERT_TRUE(insert->bind(1, fmt::format("knowledge {}", i)));
      ASSERT_TRUE(insert->run());
    }
  }
  static void insert_chunks(sqlite::Database& db, int n, int id_step = 1) {
    auto insert = db.prepare(
        "INSERT INTO chunks (id, project_id, path, line_start, line_end, content, embedding, mtime, content_hash) "
        "VALUES (?1, 'p', 'f.cpp', 1, 2, ?2, x'', 0, 'h')");
    for (int i = 0; i < n; ++i) {
      insert->reset();
      ASSERT_TRUE(insert->bind(1, std::int64_t{1 + i * id_step}));
      ASSERT_TRUE(insert->bind(2, fmt::format("chunk content 代码{} word{}", i, i)));
      ASSERT_TRUE(insert->run());
    }
  }
  static std::string blob_of(sqlite::Database& db, const std::string& table, std::int64_t id) {
    auto s = db.prepare(fmt::format("SELECT embedding FROM {} WHERE id = ?1", table));
    EXPECT_TRUE(s->bind(1, id));
    EXPECT_EQ(s->step(), true);
    return s->blob(0);
  }
};

TEST_F(MemorySchemaTest, AFreshDataFolderGetsTheCommittedSchemaAndTwoLogLines) {
  MemoryStore store = open_hashed();
  EXPECT_TRUE(std::filesystem::exists(memory_db_path()));
  EXPECT_EQ(sqlite::library_version(), "3.53.2");
  std::ifstream fixture(::zelt::testing::source_root() / "memory-store/testdata/fresh_schema.txt");
  std::stringstream expected;
  expected << fixture.rdbuf();
  EXPECT_EQ(schema_dump(store.writer), expected.str());
  EXPECT_EQ(count(store.writer, "SELECT COUNT(*) FROM pragma_table_info('notes')"), 16);
  EXPECT_THAT(logged(), ElementsAre("memory.embed: re-embedding local memory store (none → v2)",
                                    "memory.fts: rebuilding chunks FTS index (none → unicode61:v1)"));
  EXPECT_EQ(meta_of(store, "embed_algo"), std::optional<std::string>("v2"));
  EXPECT_EQ(meta_of(store, "chunks_fts_algo"), std::optional<std::string>("unicode61:v1"));

  // Contentless deletes by rowid work.
  ASSERT_TRUE(store.writer.exec("INSERT INTO chunks_fts(rowid, tokens) VALUES (42, 'river stone')"));
  ASSERT_TRUE(store.writer.exec("DELETE FROM chunks_fts WHERE rowid = 42"));
  EXPECT_EQ(count(store.writer, "SELECT COUNT(*) FROM chunks_fts WHERE chunks_fts MATCH 'river'"), 0);

  // Notes take the eleven types only.
  EXPECT_TRUE(store.writer.exec(
      "INSERT INTO notes (type, summary, embedding, agent_id, created_at) VALUES ('general', 's', x'', 'a', 1)"));
  auto bad = store.writer.exec(
      "INSERT INTO notes (type, summary, embedding, agent_id, created_at) VALUES ('bogus', 's', x'', 'a', 1)");
  ASSERT_FALSE(bad);
  EXPECT_THAT(bad.error().message, HasSubstr("CHECK constraint failed"));
}

TEST_F(MemorySchemaTest, AReopenChangesAndLogsNothing) {
  { MemoryStore first = open_hashed(); }
  logged();
  MemoryStore again = open_hashed();
  EXPECT_THAT(logged(), ElementsAre());
  EXPECT_EQ(count(again.writer, "SELECT COUNT(*) FROM pragma_table_info('notes')"), 16);
}

TEST_F(MemorySchemaTest, MetaKeysReadWhatWasLastWritten) {
  MemoryStore store = open_hashed();
  EXPECT_EQ(meta_of(store, "never"), std::optional<std::string>());
  ASSERT_TRUE(set_meta(store, "k", "one"));
  ASSERT_TRUE(set_meta(store, "k", "two"));
  EXPECT_EQ(meta_of(store, "k"), std::optional<std::string>("two"));
}

TEST_F(MemorySchemaTest, AFirstSchemaDatabaseKeepsItsNotesAndLosesConfirmed) {
  std::filesystem::create_directories(memory_db_path().parent_path());
  {
    auto db = sqlite::Database::open(memory_db_path(), sqlite::OpenMode::ReadWriteCreate);
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->exec(
        "CREATE TABLE notes (id INTEGER PRIMARY KEY AUTOINCREMENT, type TEXT NOT NULL CHECK(type IN "
        "('preference','lesson','pattern','fact')), summary TEXT NOT NULL, detail TEXT DEFAULT '', embedding BLOB NOT "
        "NULL, agent_id TEXT NOT NULL, created_at INTEGER NOT NULL, hit_count INTEGER DEFAULT 0, confirmed INTEGER);"
        "INSERT INTO notes (id, type, summary, embedding, agent_id, created_at, confirmed) VALUES "
        "(5, 'fact', 'five', x'', 'a', 1, 1), (9, 'lesson', 'nine', x'', 'a', 2, 0);"));
  }
  MemoryStore store = open_hashed();
  auto s = store.writer.prepare(
      "SELECT id, importance, last_accessed, access_count, decay_rate, superseded_by IS NULL, project_root, scope, "
      "last_decayed_at FROM notes ORDER BY id");
  std::vector<std::string> rows;
  while (s->step().value_or(false))
    rows.push_back(fmt::format("{} {} {} {} {} {} '{}' {} {}", s->int64(0).value(), s->real(1), s->int64(2).value(),
                               s->int64(3).value(), s->real(4), s->int64(5).value(), s->text(6).value(),
                               s->text(7).value(), s->int64(8).value()));
  EXPECT_THAT(rows, ElementsAre("5 0.5 0 0 0.01 1 '' general 0", "9 0.5 0 0 0.01 1 '' general 0"));
  EXPECT_EQ(count(store.writer, "SELECT COUNT(*) FROM pragma_table_info('notes') WHERE name='confirmed'"), 0);
  // Notes were re-embedded as hashed vectors of "summary detail".
  EXPECT_EQ(blob_of(store.writer, "notes", 5), embedding_to_blob(hashed_embedding("five ")));
}

TEST_F(MemorySchemaTest, AnElevenTypeNotesTableKeepsItsColumnsAcrossOpenings) {
  {
    MemoryStore store = open_hashed();
    ASSERT_TRUE(store.writer.exec(
        "INSERT INTO notes (id, type, summary, embedding, agent_id, created_at, superseded_by, project_root, scope, "
        "last_decayed_at) VALUES (3, 'goal', 's', x'', 'a', 1, 7, '/p', 'project', 99)"));
  }
  for (int i = 0; i < 2; ++i) {
    MemoryStore store = open_hashed();
    auto s = store.writer.prepare("SELECT superseded_by, project_root, scope, last_decayed_at FROM notes WHERE id = 3");
    ASSERT_EQ(s->step(), true);
    EXPECT_EQ(s->int64(0), 7);
    EXPECT_EQ(s->text(1), "/p");
    EXPECT_EQ(s->text(2), "project");
    EXPECT_EQ(s->int64(3), 99);
  }
}

TEST_F(MemorySchemaTest, NotesReembedInBatchesOf64WithProgressAndClosingLines) {
  {
    MemoryStore store = open_hashed();
    insert_notes(store.writer, 130);
    ASSERT_TRUE(set_meta(store, "embed_algo", "old"));
  }
  logged();
  MemoryStore store = open_hashed();
  EXPECT_THAT(logged(), ElementsAre("memory.embed: re-embedding local memory store (old → v2)",
                                    "memory.embed: re-embedding notes: 64/130",
                                    "memory.embed: re-embedding notes done: 130 rows"));
  EXPECT_EQ(blob_of(store.writer, "notes", 130), embedding_to_blob(hashed_embedding("note 129 river stone")));
}

TEST_F(MemorySchemaTest, ChunksReembedThroughTheModelWithProgressEveryTenBatches) {
  { MemoryStore store = open_hashed(); insert_chunks(store.writer, 700); }
  logged();
  auto log = std::make_shared<testing::FakePipelineLog>();
  auto store = open_memory_store(testing::fake_model_embedder(log));
  ASSERT_TRUE(store) << store.error().message;
  EXPECT_THAT(logged(), ElementsAre("memory.embed: re-embedding local memory store (v2 → fake:multilingual-e5-small:384:e5)",
                                    "memory.embed: re-embedding chunks: 64/700",
                                    "memory.embed: re-embedding chunks: 700/700",
                                    "memory.embed: re-embedding chunks done: 700 rows"));
  EXPECT_EQ(log->calls.size(), 11u);
  EXPECT_EQ(log->calls.back().size(), 700u - 640u);
  EXPECT_THAT(log->batch_sizes, ::testing::Each(8u));
  EXPECT_EQ(blob_of(store->writer, "chunks", 1).size(), 384u * 4);
}

TEST_F(MemorySchemaTest, AVectorCountMismatchFailsTheOpeningAndKeepsTheTag) {
  {
    MemoryStore store = open_hashed();
    insert_knowledge(store.writer, 70);
    insert_notes(store.writer, 3);
  }
  auto log = std::make_shared<testing::FakePipelineLog>();
  log->drop_one_at_call = 0;
  auto store = open_memory_store(testing::fake_model_embedder(log));
  ASSERT_FALSE(store);
  EXPECT_EQ(store.error().message, "embedding 数量不匹配: table=knowledge expected=64 got=63");
  MemoryStore hashed = open_hashed();
  EXPECT_EQ(meta_of(hashed, "embed_algo"), std::optional<std::string>("v2"));
  EXPECT_EQ(blob_of(hashed.writer, "notes", 1), "");  // never touched
  EXPECT_EQ(blob_of(hashed.writer, "knowledge", 1), "");  // rolled back
}

TEST_F(MemorySchemaTest, SwitchingEmbeddersReembedsKnowledgeAndChunksWhileNotesStayHashed) {
  {
    MemoryStore store = open_hashed();
    insert_knowledge(store.writer, 2);
    insert_notes(store.writer, 2);
    insert_chunks(store.writer, 2);
  }
  const std::string hashed_note = embedding_to_blob(hashed_embedding("note 0 river stone"));
  auto log = std::make_shared<testing::FakePipelineLog>();
  {
    auto model = open_memory_store(testing::fake_model_embedder(log));
    ASSERT_TRUE(model) << model.error().message;
    EXPECT_EQ(blob_of(model->writer, "knowledge", 1).size(), 384u * 4);
    EXPECT_EQ(blob_of(model->writer, "chunks", 1).size(), 384u * 4);
    EXPECT_EQ(blob_of(model->writer, "notes", 1), hashed_note);
  }
  EXPECT_EQ(log->calls.size(), 2u);  // knowledge and chunks, once each
  MemoryStore back = open_hashed();
  EXPECT_EQ(blob_of(back.writer, "knowledge", 1), embedding_to_blob(hashed_embedding("knowledge 0 detail")));
  EXPECT_EQ(blob_of(back.writer, "chunks", 1).size(), 256u * 4);
  EXPECT_EQ(blob_of(back.writer, "notes", 1), hashed_note);
}

TEST_F(MemorySchemaTest, AChangedTokenSchemeRebuildsOneFtsRowPerChunk) {
  {
    MemoryStore store = open_hashed();
    insert_chunks(store.writer, 1200, 3);  // ids 1, 4, 7, ... with gaps
    ASSERT_TRUE(set_meta(store, "chunks_fts_algo", "unicode61:v0"));
  }
  logged();
  MemoryStore store = open_hashed();
  EXPECT_THAT(logged(), ElementsAre("memory.fts: rebuilding chunks FTS index (unicode61:v0 → unicode61:v1)"));
  EXPECT_EQ(count(store.writer, "SELECT COUNT(*) FROM chunks_fts"), 1200);
  EXPECT_EQ(count(store.writer, "SELECT rowid FROM chunks_fts WHERE chunks_fts MATCH 'word1199'"), 1 + 1199 * 3);
  EXPECT_EQ(count(store.writer, "SELECT rowid FROM chunks_fts WHERE chunks_fts MATCH '代码 AND word7'"), 1 + 7 * 3);
  EXPECT_EQ(meta_of(store, "chunks_fts_algo"), std::optional<std::string>("unicode61:v1"));
}

// Another process holds a write transaction (a forked child on our own layer, so the program's
// SQLite stays the only one): a write waits and goes through once it commits, and fails with
// SQLite's busy error when the lock outlasts the 5 s timeout. Reads go on meanwhile.
TEST_F(MemorySchemaTest, WritesWaitForAnotherProcessUpToFiveSeconds) {
  { MemoryStore store = open_hashed(); }
  for (const bool release : {true, false}) {
    SCOPED_TRACE(release ? "released" : "held");
    int locked[2], go[2];
    ASSERT_EQ(pipe(locked), 0);
    ASSERT_EQ(pipe(go), 0);
    const pid_t child = fork();
    if (child == 0) {
      auto db = sqlite::Database::open(memory_db_path(), sqlite::OpenMode::ReadWrite);
      if (!db || !db->exec("BEGIN IMMEDIATE")) _exit(2);
      char byte = 'l';
      if (write(locked[1], &byte, 1) != 1) _exit(3);
      if (read(go[0], &byte, 1) != 1) _exit(4);
      _exit(db->exec("COMMIT") ? 0 : 5);
    }
    char byte = 0;
    ASSERT_EQ(read(locked[0], &byte, 1), 1);
    MemoryStore store = open_hashed();
    EXPECT_EQ(count(store.reader, "SELECT COUNT(*) FROM notes"), 0);
    std::jthread releaser;
    if (release) {
      releaser = std::jthread([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        char b = 'g';
        (void)!write(go[1], &b, 1);
      });
    }
    auto written = set_meta(store, "waited", "yes");
    if (release) {
      EXPECT_TRUE(written) << written.error().message;
    } else {
      ASSERT_FALSE(written);
      EXPECT_EQ(written.error().message, "database is locked");
      char b = 'g';
      ASSERT_EQ(write(go[1], &b, 1), 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int fd : {locked[0], locked[1], go[0], go[1]}) close(fd);
  }
}

}  // namespace
}  // namespace zelt::memory_store
