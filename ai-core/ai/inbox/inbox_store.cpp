#include "ai/inbox/inbox_store.hpp"

#include <algorithm>
#include <limits>
#include <system_error>
#include <utility>
#include <vector>

#include "ai/inbox/inbox_queue.hpp"
#include "base/atomic_write.hpp"  // sync_folder_of
#include "base/private_folders.hpp"
#include "base/record/json_lines.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::inbox {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kCompactionMinEntries = 200;
constexpr std::uint64_t kCompactionSpacingMs = 3'600'000;
constexpr std::uint64_t kDayMs = 86'400'000;

record::JournalSync journal_sync(const InboxStore& store) {
  return store.flush_to_disk ? record::JournalSync::Data : record::JournalSync::None;
}

InboxError io_error(const std::error_code& ec) { return InboxError::io(ec.message()); }

int priority_rank(InboxPriority priority) {
  switch (priority) {
    case InboxPriority::High: return 0;
    case InboxPriority::Normal: return 1;
    case InboxPriority::Low: return 2;
  }
  return 3;
}

}  // namespace

std::uint64_t inbox_now_ms(const InboxStore& store) { return base::unix_time_millis_at(store.clock()); }

InboxResult<InboxStore> open_inbox_store(const fs::path& journal_dir, std::string_view conversation_id,
                                         base::WallClock clock) {
  const std::string_view id = base::trim_unicode_space(conversation_id);
  if (id.empty()) return std::unexpected(InboxError::invalid("conversation_id 为空"));
  // The folder holds the users' messages: only its owner may enter it.
  if (auto made = base::create_private_folders(journal_dir); !made)
    return std::unexpected(InboxError::io(made.error().message));

  InboxStore store;
  store.journal_dir = journal_dir;
  store.conversation_id = std::string(id);
  store.clock = std::move(clock);
  auto replay = load_inbox_journal(inbox_journal_path(store));
  if (!replay) return std::unexpected(std::move(replay).error());
  store.entries = std::move(replay->entries);
  store.torn_tail_at = replay->torn_tail_at;
  if (auto reclaimed = reclaim_expired_inbox_leases(store, inbox_now_ms(store)); !reclaimed)
    return std::unexpected(std::move(reclaimed).error());
  return store;
}

fs::path inbox_journal_path(const InboxStore& store) {
  return inbox_journal_path(store.journal_dir, store.conversation_id);
}

InboxResult<void> append_inbox_event(InboxStore& store, const InboxEvent& event) {
  const fs::path journal = inbox_journal_path(store);
  if (store.torn_tail_at) {
    // The half-written line of an interrupted append would make the line after it unreadable.
    std::error_code ec;
    fs::resize_file(journal, *store.torn_tail_at, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) return std::unexpected(io_error(ec));
    store.torn_tail_at.reset();
  }
  if (auto written = record::append_line(journal, write_inbox_event(event), journal_sync(store)); !written)
    return std::unexpected(InboxError::io(written.error().message));
  return {};
}

InboxResult<void> rewrite_inbox_journal(InboxStore& store) {
  const fs::path journal = inbox_journal_path(store);
  const fs::path temp = inbox_journal_temp_path(journal);

  inbox_event::Snapshot snapshot;
  snapshot.entries.reserve(store.entries.size());
  for (const auto& [id, entry] : store.entries) snapshot.entries.push_back(entry);
  std::sort(snapshot.entries.begin(), snapshot.entries.end(), inbox_entry_order);

  // A temporary file left by an earlier failed rewrite is replaced; the new one gets mode 0600.
  std::error_code ec;
  fs::remove(temp, ec);
  if (auto written = record::append_line(temp, write_inbox_event(InboxEvent(std::move(snapshot))), journal_sync(store));
      !written)
    return std::unexpected(InboxError::io(written.error().message));

  fs::rename(temp, journal, ec);
  if (ec) {
    // The journal could not be replaced in place: move it aside, put the new one in, and bring
    // the old one back when that fails too.
    const fs::path backup = inbox_journal_backup_path(journal);
    std::error_code ignored;
    fs::remove(backup, ignored);
    fs::rename(journal, backup, ec);
    if (ec) return std::unexpected(io_error(ec));
    fs::rename(temp, journal, ec);
    if (ec) {
      fs::rename(backup, journal, ignored);
      return std::unexpected(io_error(ec));
    }
    fs::remove(backup, ignored);
  }
  if (store.flush_to_disk) base::sync_folder_of(journal);
  // The rewrite replaced a torn last line with the rest of the file.
  store.torn_tail_at.reset();
  return {};
}

std::size_t compact_inbox_if_due(InboxStore& store, std::uint64_t now_ms) {
  if (store.entries.size() < kCompactionMinEntries || store.retention_days == 0) return 0;
  if (store.last_compaction_ms != 0) {
    const std::uint64_t since = now_ms > store.last_compaction_ms ? now_ms - store.last_compaction_ms : 0;
    if (since < kCompactionSpacingMs) return 0;
  }
  store.last_compaction_ms = now_ms;

  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t retention_ms = store.retention_days > kMax / kDayMs ? kMax : store.retention_days * kDayMs;
  const std::uint64_t cutoff = now_ms > retention_ms ? now_ms - retention_ms : 0;

  const std::size_t before = store.entries.size();
  std::erase_if(store.entries, [&](const auto& item) {
    const InboxEntry& entry = item.second;
    const bool closed = entry.status == InboxStatus::Consumed || entry.status == InboxStatus::Discarded;
    return closed && entry.closed_at_unix_ms.value_or(entry.created_at_unix_ms) <= cutoff;
  });
  const std::size_t removed = before - store.entries.size();
  if (removed == 0) return 0;

  if (auto rewritten = rewrite_inbox_journal(store); !rewritten) {
    ZELT_LOG_WARN("inbox.compact", "压缩失败: {}", rewritten.error().text());
    return 0;
  }
  ZELT_LOG_INFO("inbox.compact", "压缩 {}: 移除 {} 条（保留 {} 条，retention_days={}）", store.conversation_id, removed,
                store.entries.size(), store.retention_days);
  return removed;
}

bool inbox_entry_order(const InboxEntry& a, const InboxEntry& b) {
  if (a.priority != b.priority) return priority_rank(a.priority) < priority_rank(b.priority);
  if (a.created_at_unix_ms != b.created_at_unix_ms) return a.created_at_unix_ms < b.created_at_unix_ms;
  return a.id < b.id;
}

const InboxEntry* newest_pending_entry(const InboxEntries& entries, InboxKind kind, std::string_view source) {
  const InboxEntry* newest = nullptr;
  for (const auto& [id, entry] : entries) {
    if (entry.status != InboxStatus::Pending || entry.kind != kind || entry.source != source) continue;
    if (!newest || entry.created_at_unix_ms > newest->created_at_unix_ms) newest = &entry;
  }
  return newest;
}

}  // namespace zelt::inbox
