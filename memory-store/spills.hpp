// Tool results moved out of a conversation (spills), with the stamp of the file they were read
// from. Every text of a spill goes through the process's memory redactor first; without one the
// store refuses to write. A result stored again for the same agent and tool returns the earlier
// spill's id, but only when the earlier content is really the same text (the stored hash is only
// 32 bits). Statements run on the writer connection; `now` is whole Unix seconds.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "memory-store/records.hpp"
#include "memory-store/schema.hpp"

namespace zelt::memory_store {

inline constexpr std::string_view kNoRedactorError = "记忆存储脱敏器未安装：拒绝明文落盘";
inline constexpr std::string_view kNoRowsError = "Query returned no rows";

// The file a spilled result came from: its lossy text path, modification time in nanoseconds
// since the Unix epoch and length.
struct FileStamp {
  std::string path;
  std::int64_t mtime_ns = 0;
  std::uint64_t len = 0;
  bool operator==(const FileStamp&) const = default;
};

// The stamp of `path` with the metadata the caller read; none before the Unix epoch.
std::optional<FileStamp> file_stamp(const std::filesystem::path& path, std::filesystem::file_time_type modified,
                                    std::uint64_t size);

using MemoryRedactor = std::function<std::string(std::string_view)>;

// A set-once holder of the redactor: the first `set` wins, later ones are dropped, and the slot
// is never emptied. Concurrent installers see exactly one winner.
class MemoryRedactorSlot {
 public:
  void set(MemoryRedactor redactor);
  // The installed redactor, or null.
  const MemoryRedactor* get() const { return installed_.load(std::memory_order_acquire); }

 private:
  std::once_flag once_;
  std::unique_ptr<MemoryRedactor> redactor_;
  std::atomic<const MemoryRedactor*> installed_{nullptr};
};

// The process's slot, which the memory backend fills before it opens a store.
MemoryRedactorSlot& process_memory_redactor();
void set_memory_redactor(MemoryRedactor redactor);

// What fetch_spill returns; the stamp only when path, mtime_ns and len are all stored.
struct SpillContent {
  std::string content;
  std::optional<FileStamp> stamp;
  bool operator==(const SpillContent&) const = default;
};

struct FileSpill {
  std::int64_t id = 0;
  std::string content;
  bool operator==(const FileSpill&) const = default;
};

Result<std::int64_t> add_spill_with_file(MemoryStore& store, std::string_view agent_id, std::string_view tool_name,
                                         std::string_view summary, std::string_view content,
                                         const std::optional<FileStamp>& stamp,
                                         std::optional<std::int64_t> now = std::nullopt,
                                         const MemoryRedactorSlot& redactor = process_memory_redactor());
Result<std::int64_t> add_spill(MemoryStore& store, std::string_view agent_id, std::string_view tool_name,
                               std::string_view summary, std::string_view content,
                               std::optional<std::int64_t> now = std::nullopt,
                               const MemoryRedactorSlot& redactor = process_memory_redactor());

// The newest spill of that exact file state, of any agent; none on any failure or for a path
// that is not valid Unicode.
std::optional<FileSpill> find_file_spill(MemoryStore& store, const std::filesystem::path& path, std::int64_t mtime_ns,
                                         std::uint64_t len);
// The content of the newest spill with this hash, of any agent; none on any failure.
std::optional<std::string> fetch_spill_by_hash(MemoryStore& store, std::string_view content_hash);
// "Query returned no rows" for an id no spill has.
Result<SpillContent> fetch_spill(MemoryStore& store, std::int64_t id);
// Deletes every spill of the path; 0 on failure or for a path that is not valid Unicode.
std::int64_t invalidate_file_spills(MemoryStore& store, const std::filesystem::path& path);
// The same with the database's error kept (0 for a path that is not valid Unicode).
Result<std::int64_t> invalidate_file_spills_checked(MemoryStore& store, const std::filesystem::path& path);
// The agent's spilled files, newest first, each path once; the limit counts spills.
Result<std::vector<Row>> recent_spilled_files(MemoryStore& store, std::string_view agent_id, std::int64_t limit);

}  // namespace zelt::memory_store
