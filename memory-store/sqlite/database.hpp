// The thin RAII layer over the program's one SQLite (the `zelt::sqlite3` target): a database
// connection, its prepared statements with bound parameters, and transactions. Every value goes
// in through a bound parameter; statement texts are the callers' fixed texts. Errors carry
// SQLite's own message text. A connection and its statements belong to one thread at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace zelt::sqlite {

// The version of the linked SQLite ("3.53.2").
std::string_view library_version();

enum class OpenMode { ReadWriteCreate, ReadWrite, ReadOnly };

// The type SQLite reports for a column of the current row.
enum class ColumnType { Integer, Float, Text, Blob, Null };

class Database;

// One prepared statement. Parameters are numbered from 1 as in "?1"; columns from 0. Moving is
// allowed, copying is not; the statement must not outlive its database.
class Statement {
 public:
  Statement() = default;
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  Result<void> bind(int index, std::string_view text);
  Result<void> bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  Result<void> bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
  Result<void> bind(int index, std::int64_t value);
  Result<void> bind(int index, double value);
  Result<void> bind_blob(int index, std::span<const std::byte> bytes);
  Result<void> bind_null(int index);
  // The text, or NULL when absent.
  Result<void> bind(int index, const std::optional<std::string>& text);

  // Runs to the next row: true when a row is there, false when the statement is done.
  Result<bool> step();
  // Steps until done, ignoring rows.
  Result<void> run();
  // Makes the statement ready to run again; bindings are kept.
  void reset();

  int column_count() const;
  ColumnType column_type(int column) const;
  // The column as a text; fails unless SQLite holds a text there.
  Result<std::string> text(int column) const;
  // The column as a signed 64-bit integer; fails unless SQLite holds an integer there.
  Result<std::int64_t> int64(int column) const;
  double real(int column) const;
  std::string blob(int column) const;

 private:
  friend class Database;
  Statement(sqlite3_stmt* statement, sqlite3* db) : statement_(statement), db_(db) {}
  Error error() const;
  sqlite3_stmt* statement_ = nullptr;
  sqlite3* db_ = nullptr;  // not owned
};

// One connection. Closing happens in the destructor; a moved-from database is empty.
class Database {
 public:
  Database() = default;
  Database(Database&& other) noexcept;
  Database& operator=(Database&& other) noexcept;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database();

  // Opens (and with ReadWriteCreate creates) the database file. Fails with SQLite's text.
  static Result<Database> open(const std::filesystem::path& path, OpenMode mode);

  // Executes a script of one or more statements without parameters.
  Result<void> exec(std::string_view script);
  Result<Statement> prepare(std::string_view sql);
  // Sets a pragma that answers a row ("journal_mode") or none ("busy_timeout").
  Result<void> pragma(std::string_view name, std::string_view value);
  // The time a statement waits for another connection's lock before it fails as busy.
  Result<void> busy_timeout(int milliseconds);

  std::int64_t last_insert_rowid() const;
  std::int64_t changes() const;
  bool is_open() const { return db_ != nullptr; }
  // The raw handle, for the layer's own tests and SQLite functions the layer does not cover.
  sqlite3* handle() const { return db_; }

 private:
  explicit Database(sqlite3* db) : db_(db) {}
  Error error() const;
  sqlite3* db_ = nullptr;
};

enum class TransactionKind { Deferred, Immediate, Exclusive };

// A transaction that rolls back unless committed. The database must outlive it.
class Transaction {
 public:
  static Result<Transaction> begin(Database& db, TransactionKind kind = TransactionKind::Deferred);
  Transaction(Transaction&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();
  Result<void> commit();

 private:
  explicit Transaction(Database& db) : db_(&db) {}
  Database* db_ = nullptr;  // null once committed or rolled back
};

}  // namespace zelt::sqlite
