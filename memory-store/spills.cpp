#include "memory-store/spills.hpp"

#include <limits>
#include <unordered_set>

#include "base/file_time.hpp"
#include "base/hash.hpp"
#include "base/utf8.hpp"
#include "memory-store/store_time.hpp"

namespace zelt::memory_store {

namespace {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

std::optional<std::string> unicode_path(const std::filesystem::path& path) {
  if (!base::is_valid_utf8(path.native())) return std::nullopt;
  return path.native();
}

std::int64_t saturating_seconds_to_ns(std::int64_t seconds) {
  std::int64_t ns = 0;
  if (__builtin_mul_overflow(seconds, kNanosPerSecond, &ns))
    return seconds < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
  return ns;
}

}  // namespace

std::optional<FileStamp> file_stamp(const std::filesystem::path& path, std::filesystem::file_time_type modified,
                                    std::uint64_t size) {
  const auto ns = base::unix_nanos_of_file_time(modified);
  if (!ns) return std::nullopt;
  return FileStamp{base::decode_utf8_lossy(path.native()), *ns, size};
}

void MemoryRedactorSlot::set(MemoryRedactor redactor) {
  std::call_once(once_, [&] {
    redactor_ = std::make_unique<MemoryRedactor>(std::move(redactor));
    installed_.store(redactor_.get(), std::memory_order_release);
  });
}

MemoryRedactorSlot& process_memory_redactor() {
  static MemoryRedactorSlot slot;
  return slot;
}

void set_memory_redactor(MemoryRedactor redactor) { process_memory_redactor().set(std::move(redactor)); }

Result<std::int64_t> add_spill_with_file(MemoryStore& store, std::string_view agent_id, std::string_view tool_name,
                                         std::string_view summary, std::string_view content,
                                         const std::optional<FileStamp>& stamp, std::optional<std::int64_t> now,
                                         const MemoryRedactorSlot& redactor) {
  const MemoryRedactor* redact = redactor.get();
  if (!redact) return std::unexpected(Error(std::string(kNoRedactorError)));
  const std::string clean_summary = (*redact)(summary);
  const std::string clean_content = (*redact)(content);
  const std::string hash = base::sha256_hex(clean_content);

  // The hash has 32 bits: an earlier spill is reused only when its content is the same text.
  if (auto earlier = store.writer.prepare(
          "SELECT id, content FROM spills WHERE agent_id = ?1 AND tool_name = ?2 AND content_hash = ?3 "
          "ORDER BY id DESC");
      earlier && earlier->bind(1, agent_id) && earlier->bind(2, tool_name) && earlier->bind(3, hash)) {
    while (true) {
      auto row = earlier->step();
      if (!row || !*row) break;
      auto id = earlier->int64(0);
      auto text = earlier->text(1);
      if (id && text && *text == clean_content) return *id;
    }
  }

  sqlite::Statement insert = ZELT_TRY(store.writer.prepare(
      "INSERT INTO spills (agent_id, tool_name, summary, content, created_at, file_path, file_mtime, content_hash, "
      "file_mtime_ns, file_len) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)"));
  ZELT_TRY(insert.bind(1, agent_id));
  ZELT_TRY(insert.bind(2, tool_name));
  ZELT_TRY(insert.bind(3, clean_summary));
  ZELT_TRY(insert.bind(4, clean_content));
  ZELT_TRY(insert.bind(5, store_now(now)));
  if (stamp) {
    if (stamp->path.empty()) {
      ZELT_TRY(insert.bind_null(6));
    } else {
      ZELT_TRY(insert.bind(6, stamp->path));
    }
    if (stamp->mtime_ns >= kNanosPerSecond) {
      ZELT_TRY(insert.bind(7, stamp->mtime_ns / kNanosPerSecond));
    } else {
      ZELT_TRY(insert.bind_null(7));
    }
    ZELT_TRY(insert.bind(9, stamp->mtime_ns));
    ZELT_TRY(insert.bind(10, static_cast<std::int64_t>(stamp->len)));
  } else {
    ZELT_TRY(insert.bind_null(6));
    ZELT_TRY(insert.bind_null(7));
    ZELT_TRY(insert.bind_null(9));
    ZELT_TRY(insert.bind_null(10));
  }
  ZELT_TRY(insert.bind(8, hash));
  ZELT_TRY(insert.run());
  return store.writer.last_insert_rowid();
}

Result<std::int64_t> add_spill(MemoryStore& store, std::string_view agent_id, std::string_view tool_name,
                               std::string_view summary, std::string_view content, std::optional<std::int64_t> now,
                               const MemoryRedactorSlot& redactor) {
  return add_spill_with_file(store, agent_id, tool_name, summary, content, std::nullopt, now, redactor);
}

std::optional<FileSpill> find_file_spill(MemoryStore& store, const std::filesystem::path& path, std::int64_t mtime_ns,
                                         std::uint64_t len) {
  const auto text = unicode_path(path);
  if (!text) return std::nullopt;
  auto select = store.writer.prepare(
      "SELECT id, content FROM spills WHERE file_path = ?1 AND file_mtime_ns = ?2 AND file_len = ?3 "
      "ORDER BY id DESC LIMIT 1");
  if (!select || !select->bind(1, *text) || !select->bind(2, mtime_ns) ||
      !select->bind(3, static_cast<std::int64_t>(len)))
    return std::nullopt;
  auto row = select->step();
  if (!row || !*row) return std::nullopt;
  auto id = select->int64(0);
  auto content = select->text(1);
  if (!id || !content) return std::nullopt;
  return FileSpill{*id, std::move(*content)};
}

std::optional<std::string> fetch_spill_by_hash(MemoryStore& store, std::string_view content_hash) {
  auto select = store.writer.prepare("SELECT content FROM spills WHERE content_hash = ?1 ORDER BY id DESC LIMIT 1");
  if (!select || !select->bind(1, content_hash)) return std::nullopt;
  auto row = select->step();
  if (!row || !*row) return std::nullopt;
  auto content = select->text(0);
  if (!content) return std::nullopt;
  return std::move(*content);
}

Result<SpillContent> fetch_spill(MemoryStore& store, std::int64_t id) {
  sqlite::Statement select =
      ZELT_TRY(store.writer.prepare("SELECT content, file_path, file_mtime_ns, file_len FROM spills WHERE id = ?1"));
  ZELT_TRY(select.bind(1, id));
  if (!ZELT_TRY(select.step())) return std::unexpected(Error(std::string(kNoRowsError)));
  SpillContent out;
  out.content = ZELT_TRY(select.text(0));
  const bool stamped = select.column_type(1) != sqlite::ColumnType::Null &&
                       select.column_type(2) != sqlite::ColumnType::Null &&
                       select.column_type(3) != sqlite::ColumnType::Null;
  if (stamped)
    out.stamp = FileStamp{ZELT_TRY(select.text(1)), ZELT_TRY(select.int64(2)),
                          static_cast<std::uint64_t>(ZELT_TRY(select.int64(3)))};
  return out;
}

std::int64_t invalidate_file_spills(MemoryStore& store, const std::filesystem::path& path) {
  return invalidate_file_spills_checked(store, path).value_or(0);
}

Result<std::int64_t> invalidate_file_spills_checked(MemoryStore& store, const std::filesystem::path& path) {
  const auto text = unicode_path(path);
  if (!text) return 0;
  sqlite::Statement remove = ZELT_TRY(store.writer.prepare("DELETE FROM spills WHERE file_path = ?1"));
  ZELT_TRY(remove.bind(1, *text));
  ZELT_TRY(remove.run());
  return store.writer.changes();
}

Result<std::vector<Row>> recent_spilled_files(MemoryStore& store, std::string_view agent_id, std::int64_t limit) {
  sqlite::Statement select = ZELT_TRY(store.writer.prepare(
      "SELECT id, file_path, file_mtime, file_mtime_ns, file_len FROM spills WHERE agent_id = ?1 AND file_path IS "
      "NOT NULL AND file_path != '' ORDER BY id DESC LIMIT ?2"));
  ZELT_TRY(select.bind(1, agent_id));
  ZELT_TRY(select.bind(2, limit));
  std::vector<Row> out;
  std::unordered_set<std::string> seen;
  while (ZELT_TRY(select.step())) {
    Row row;
    row.id = ZELT_TRY(select.int64(0));
    row.path = ZELT_TRY(select.text(1));
    if (select.column_type(3) != sqlite::ColumnType::Null) {
      row.mtime_ns = ZELT_TRY(select.int64(3));
    } else if (select.column_type(2) != sqlite::ColumnType::Null) {
      row.mtime_ns = saturating_seconds_to_ns(ZELT_TRY(select.int64(2)));
    }
    if (select.column_type(4) != sqlite::ColumnType::Null)
      row.len = static_cast<std::uint64_t>(ZELT_TRY(select.int64(4)));
    if (seen.insert(row.path).second) out.push_back(std::move(row));
  }
  return out;
}

}  // namespace zelt::memory_store
