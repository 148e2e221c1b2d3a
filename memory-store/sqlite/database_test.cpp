#include "memory-store/sqlite/database.hpp"

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/process.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::sqlite {
namespace {

using zelt::testing::ScopedTempDir;

TEST(SqliteLibrary, IsThePinnedAmalgamationWithFts5Trigram) {
  EXPECT_EQ(library_version(), "3.53.2");
  EXPECT_STREQ(SQLITE_VERSION, "3.53.2");
  EXPECT_EQ(sqlite3_threadsafe(), 1);
  EXPECT_EQ(sqlite3_compileoption_used("ENABLE_FTS5"), 1);

  ScopedTempDir dir;
  auto db = Database::open(dir / "t.sqlite", OpenMode::ReadWriteCreate);
  ASSERT_TRUE(db) << db.error().message;
  ASSERT_TRUE(db->exec("CREATE VIRTUAL TABLE t USING fts5(body, tokenize = 'trigram');"
                       "INSERT INTO t(body) VALUES ('一段中文文本里的关键词');"));
  auto query = db->prepare("SELECT count(*) FROM t WHERE t MATCH ?1");
  ASSERT_TRUE(query);
  ASSERT_TRUE(query->bind(1, "\"文本里\""));
  ASSERT_EQ(query->step(), true);
  EXPECT_EQ(query->int64(0), 1);
  // The memory database's tables need contentless deletes (3.43 and later).
  EXPECT_TRUE(db->exec("CREATE VIRTUAL TABLE c USING fts5(body, content='', contentless_delete=1);"
                       "INSERT INTO c(rowid, body) VALUES (7, 'x y z'); DELETE FROM c WHERE rowid = 7;"));
}

TEST(SqliteDatabase, BindsStepsAndReadsTypedColumns) {
  ScopedTempDir dir;
  auto db = Database::open(dir / "t.sqlite", OpenMode::ReadWriteCreate);
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->exec("CREATE TABLE r (a, b, c, d)"));
  auto insert = db->prepare("INSERT INTO r VALUES (?1, ?2, ?3, ?4)");
  ASSERT_TRUE(insert);
  // A text with a quote and a NUL byte stays as bound: values never become statement text.
  const std::string tricky("it's'); DROP TABLE r; --\0x", 27);
  ASSERT_TRUE(insert->bind(1, tricky));
  ASSERT_TRUE(insert->bind(2, std::int64_t{-5}));
  ASSERT_TRUE(insert->bind(3, std::optional<std::string>()));
  ASSERT_TRUE(insert->bind(4, 0.25));
  ASSERT_TRUE(insert->run());
  insert->reset();
  // An empty view without storage is the empty text, not NULL.
  ASSERT_TRUE(insert->bind(1, std::string_view()));
  ASSERT_TRUE(insert->run());
  EXPECT_EQ(db->exec("DELETE FROM r WHERE a = '' AND b = -5"), Result<void>());
  EXPECT_EQ(db->changes(), 1);

  auto select = db->prepare("SELECT a, b, c, d FROM r");
  ASSERT_TRUE(select);
  ASSERT_EQ(select->step(), true);
  EXPECT_EQ(select->text(0), tricky);
  EXPECT_EQ(select->int64(1), -5);
  EXPECT_EQ(select->column_type(2), ColumnType::Null);
  EXPECT_EQ(select->text(2).error().message, "Invalid column type Null at index: 2, name: c");
  EXPECT_EQ(select->int64(0).error().message, "Invalid column type Text at index: 0, name: a");
  EXPECT_DOUBLE_EQ(select->real(3), 0.25);
  EXPECT_EQ(select->step(), false);
}

TEST(SqliteDatabase, ErrorsCarrySqliteTexts) {
  ScopedTempDir dir;
  auto missing = Database::open(dir / "none" / "t.sqlite", OpenMode::ReadWriteCreate);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "unable to open database file");
  auto db = Database::open(dir / "t.sqlite", OpenMode::ReadWriteCreate);
  ASSERT_TRUE(db);
  EXPECT_EQ(db->prepare("SELEC 1").error().message, "near \"SELEC\": syntax error");
  EXPECT_EQ(db->exec("SELECT * FROM nowhere").error().message, "no such table: nowhere");
}

TEST(SqliteTransaction, RollsBackUnlessCommitted) {
  ScopedTempDir dir;
  auto db = Database::open(dir / "t.sqlite", OpenMode::ReadWriteCreate);
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->exec("CREATE TABLE r (a)"));
  {
    auto tx = Transaction::begin(*db, TransactionKind::Immediate);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(db->exec("INSERT INTO r VALUES (1)"));
  }
  {
    auto tx = Transaction::begin(*db);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(db->exec("INSERT INTO r VALUES (2)"));
    ASSERT_TRUE(tx->commit());
  }
  auto count = db->prepare("SELECT group_concat(a) FROM r");
  ASSERT_TRUE(count);
  ASSERT_EQ(count->step(), true);
  EXPECT_EQ(count->text(0), "2");
}

TEST(SqliteTransaction, ReadOnlyConnectionRefusesWrites) {
  ScopedTempDir dir;
  {
    auto db = Database::open(dir / "t.sqlite", OpenMode::ReadWriteCreate);
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->exec("CREATE TABLE r (a)"));
  }
  auto reader = Database::open(dir / "t.sqlite", OpenMode::ReadOnly);
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->exec("INSERT INTO r VALUES (1)").error().message, "attempt to write a readonly database");
}

// The set-up step unpacks only a tarball of the pinned digest.
class FetchNpmPackage : public ::testing::Test {
 protected:
  Result<base::CapturedOutput> fetch(const std::filesystem::path& tarball, const std::filesystem::path& dest,
                                     std::vector<std::string> only = {}) {
    base::ProcessCommand command;
    command.program = "/bin/bash";
    command.arguments = {ZELT_FETCH_NPM_SCRIPT};
    for (std::string& path : only) {
      command.arguments.push_back("--only");
      command.arguments.push_back(std::move(path));
    }
    for (const std::string& rest : {std::string(ZELT_SQLITE_NPM_PACKAGE), std::string(ZELT_SQLITE_NPM_SHA256),
                                    dest.string(), tarball.string()})
      command.arguments.push_back(rest);
    return base::run_captured(std::move(command));
  }
  ScopedTempDir dir_;
};

TEST_F(FetchNpmPackage, UnpacksThePinnedTarball) {
  auto run = fetch(ZELT_SQLITE_TARBALL, dir_ / "pkg");
  ASSERT_TRUE(run);
  EXPECT_TRUE(run->status.success()) << run->err;
  EXPECT_TRUE(std::filesystem::exists(dir_ / "pkg" / "deps" / "sqlite3" / "sqlite3.c"));
}

// With --only, the named files alone are unpacked and the tarball is not kept; asking for other
// files later unpacks again.
TEST_F(FetchNpmPackage, UnpacksOnlyTheNamedFiles) {
  auto run = fetch(ZELT_SQLITE_TARBALL, dir_ / "pkg", {"deps/sqlite3/sqlite3.h"});
  ASSERT_TRUE(run);
  ASSERT_TRUE(run->status.success()) << run->err;
  EXPECT_TRUE(std::filesystem::exists(dir_ / "pkg" / "deps" / "sqlite3" / "sqlite3.h"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "pkg" / "deps" / "sqlite3" / "sqlite3.c"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "pkg" / "package.json"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "pkg.tgz"));

  run = fetch(ZELT_SQLITE_TARBALL, dir_ / "pkg", {"deps/sqlite3/sqlite3.c"});
  ASSERT_TRUE(run);
  ASSERT_TRUE(run->status.success()) << run->err;
  EXPECT_TRUE(std::filesystem::exists(dir_ / "pkg" / "deps" / "sqlite3" / "sqlite3.c"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "pkg" / "deps" / "sqlite3" / "sqlite3.h"));
}

TEST_F(FetchNpmPackage, RefusesATamperedTarball) {
  const auto tampered = dir_ / "tampered.tgz";
  std::filesystem::copy_file(ZELT_SQLITE_TARBALL, tampered);
  std::ofstream(tampered, std::ios::binary | std::ios::app) << '\0';
  auto run = fetch(tampered, dir_ / "pkg");
  ASSERT_TRUE(run);
  EXPECT_FALSE(run->status.success());
  EXPECT_NE(run->err.find("refusing " ZELT_SQLITE_NPM_PACKAGE ": tarball SHA-256 is "), std::string::npos) << run->err;
  EXPECT_FALSE(std::filesystem::exists(dir_ / "pkg"));
}

}  // namespace
}  // namespace zelt::sqlite
