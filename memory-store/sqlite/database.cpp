#include "memory-store/sqlite/database.hpp"

#include <sqlite3.h>

#include <utility>

#include <fmt/format.h>

namespace zelt::sqlite {

namespace {

std::string_view type_name(ColumnType type) {
  switch (type) {
    case ColumnType::Integer: return "Integer";
    case ColumnType::Float: return "Real";
    case ColumnType::Text: return "Text";
    case ColumnType::Blob: return "Blob";
    case ColumnType::Null: return "Null";
  }
  return "Null";
}

}  // namespace

std::string_view library_version() { return sqlite3_libversion(); }

// ---- Statement ------------------------------------------------------------------------------

Statement::Statement(Statement&& other) noexcept
    : statement_(std::exchange(other.statement_, nullptr)), db_(std::exchange(other.db_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    if (statement_) sqlite3_finalize(statement_);
    statement_ = std::exchange(other.statement_, nullptr);
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

Statement::~Statement() {
  if (statement_) sqlite3_finalize(statement_);
}

Error Statement::error() const { return Error(db_ ? sqlite3_errmsg(db_) : "no statement"); }

Result<void> Statement::bind(int index, std::string_view text) {
  // SQLite binds a null pointer as NULL; an empty view is still the empty text.
  const char* bytes = text.data() ? text.data() : "";
  if (sqlite3_bind_text64(statement_, index, bytes, text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK)
    return std::unexpected(error());
  return {};
}

Result<void> Statement::bind(int index, std::int64_t value) {
  if (sqlite3_bind_int64(statement_, index, value) != SQLITE_OK) return std::unexpected(error());
  return {};
}

Result<void> Statement::bind(int index, double value) {
  if (sqlite3_bind_double(statement_, index, value) != SQLITE_OK) return std::unexpected(error());
  return {};
}

Result<void> Statement::bind_blob(int index, std::span<const std::byte> bytes) {
  if (sqlite3_bind_blob64(statement_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT) != SQLITE_OK)
    return std::unexpected(error());
  return {};
}

Result<void> Statement::bind_null(int index) {
  if (sqlite3_bind_null(statement_, index) != SQLITE_OK) return std::unexpected(error());
  return {};
}

Result<void> Statement::bind(int index, const std::optional<std::string>& text) {
  return text ? bind(index, std::string_view(*text)) : bind_null(index);
}

Result<bool> Statement::step() {
  const int rc = sqlite3_step(statement_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return std::unexpected(error());
}

Result<void> Statement::run() {
  for (;;) {
    auto row = step();
    if (!row) return std::unexpected(std::move(row).error());
    if (!*row) return {};
  }
}

void Statement::reset() { sqlite3_reset(statement_); }

int Statement::column_count() const { return sqlite3_column_count(statement_); }

ColumnType Statement::column_type(int column) const {
  switch (sqlite3_column_type(statement_, column)) {
    case SQLITE_INTEGER: return ColumnType::Integer;
    case SQLITE_FLOAT: return ColumnType::Float;
    case SQLITE_TEXT: return ColumnType::Text;
    case SQLITE_BLOB: return ColumnType::Blob;
    default: return ColumnType::Null;
  }
}

Result<std::string> Statement::text(int column) const {
  const ColumnType type = column_type(column);
  if (type != ColumnType::Text) {
    const char* name = sqlite3_column_name(statement_, column);
    return std::unexpected(Error::format("Invalid column type {} at index: {}, name: {}", type_name(type), column,
                                         name ? name : ""));
  }
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
  return std::string(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
}

Result<std::int64_t> Statement::int64(int column) const {
  const ColumnType type = column_type(column);
  if (type != ColumnType::Integer) {
    const char* name = sqlite3_column_name(statement_, column);
    return std::unexpected(Error::format("Invalid column type {} at index: {}, name: {}", type_name(type), column,
                                         name ? name : ""));
  }
  return static_cast<std::int64_t>(sqlite3_column_int64(statement_, column));
}

double Statement::real(int column) const { return sqlite3_column_double(statement_, column); }

std::string Statement::blob(int column) const {
  const void* bytes = sqlite3_column_blob(statement_, column);
  const int size = sqlite3_column_bytes(statement_, column);
  if (!bytes || size <= 0) return {};
  return std::string(static_cast<const char*>(bytes), static_cast<std::size_t>(size));
}

// ---- Database -------------------------------------------------------------------------------

Database::Database(Database&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Database& Database::operator=(Database&& other) noexcept {
  if (this != &other) {
    if (db_) sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

Database::~Database() {
  if (db_) sqlite3_close_v2(db_);
}

Error Database::error() const { return Error(db_ ? sqlite3_errmsg(db_) : "database is closed"); }

Result<Database> Database::open(const std::filesystem::path& path, OpenMode mode) {
  int flags = 0;
  switch (mode) {
    case OpenMode::ReadWriteCreate: flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE; break;
    case OpenMode::ReadWrite: flags = SQLITE_OPEN_READWRITE; break;
    case OpenMode::ReadOnly: flags = SQLITE_OPEN_READONLY; break;
  }
  // Each connection serialises its own use; connections are never shared between threads
  // without the caller's lock.
  flags |= SQLITE_OPEN_NOMUTEX;
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string text = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    if (db) sqlite3_close_v2(db);
    return std::unexpected(Error(std::move(text)));
  }
  sqlite3_extended_result_codes(db, 0);
  return Database(db);
}

Result<void> Database::exec(std::string_view script) {
  const std::string owned(script);
  char* message = nullptr;
  if (sqlite3_exec(db_, owned.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message ? message : sqlite3_errmsg(db_);
    sqlite3_free(message);
    return std::unexpected(Error(std::move(text)));
  }
  return {};
}

Result<Statement> Database::prepare(std::string_view sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &statement, nullptr) != SQLITE_OK) {
    if (statement) sqlite3_finalize(statement);
    return std::unexpected(error());
  }
  return Statement(statement, db_);
}

Result<void> Database::pragma(std::string_view name, std::string_view value) {
  // Pragma names and values are the callers' fixed words, never outside text.
  auto statement = prepare(fmt::format("PRAGMA {} = {}", name, value));
  if (!statement) return std::unexpected(std::move(statement).error());
  return statement->run();
}

Result<void> Database::busy_timeout(int milliseconds) {
  if (sqlite3_busy_timeout(db_, milliseconds) != SQLITE_OK) return std::unexpected(error());
  return {};
}

std::int64_t Database::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
std::int64_t Database::changes() const { return sqlite3_changes64(db_); }

// ---- Transaction ----------------------------------------------------------------------------

Result<Transaction> Transaction::begin(Database& db, TransactionKind kind) {
  const char* sql = kind == TransactionKind::Immediate   ? "BEGIN IMMEDIATE"
                    : kind == TransactionKind::Exclusive ? "BEGIN EXCLUSIVE"
                                                         : "BEGIN DEFERRED";
  if (auto started = db.exec(sql); !started) return std::unexpected(std::move(started).error());
  return Transaction(db);
}

Transaction::~Transaction() {
  if (db_) (void)db_->exec("ROLLBACK");
}

Result<void> Transaction::commit() {
  Database* db = std::exchange(db_, nullptr);
  if (!db) return std::unexpected(Error("transaction already finished"));
  if (auto done = db->exec("COMMIT"); !done) {
    (void)db->exec("ROLLBACK");
    return std::unexpected(std::move(done).error());
  }
  return {};
}

}  // namespace zelt::sqlite
