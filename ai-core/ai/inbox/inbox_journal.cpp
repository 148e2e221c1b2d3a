#include "ai/inbox/inbox_journal.hpp"

#include <algorithm>
#include <fstream>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "base/hash.hpp"
#include "base/overloaded.hpp"
#include "base/path_names.hpp"
#include "base/record/json_lines.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::inbox {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kJournalNameChars = 80;

fs::path with_extension(const fs::path& journal, std::string_view extension) {
  fs::path out = journal;
  out.replace_extension(extension);
  return out;
}

// Where the file's last line starts when that line is `line` (as the line reader gave it, a
// carriage return at its end dropped) and has no line feed after it; none otherwise.
std::optional<std::uintmax_t> torn_last_line_start(const fs::path& journal, std::string_view line) {
  std::ifstream in(journal, std::ios::binary | std::ios::ate);
  if (!in) return std::nullopt;
  const auto size = static_cast<std::uintmax_t>(in.tellg());
  // The line, the carriage return the reader may have dropped, and the line feed before it.
  const std::uintmax_t tail = std::min<std::uintmax_t>(size, line.size() + 2);
  std::string bytes(tail, '\0');
  in.seekg(static_cast<std::streamoff>(size - tail));
  if (!in.read(bytes.data(), static_cast<std::streamsize>(tail))) return std::nullopt;
  std::string_view rest(bytes);
  if (!rest.empty() && rest.back() == '\n') return std::nullopt;
  if (!rest.empty() && rest.back() == '\r') rest.remove_suffix(1);  // the reader drops it
  if (!rest.ends_with(line)) return std::nullopt;
  rest.remove_suffix(line.size());
  if (!rest.empty() && rest.back() != '\n') return std::nullopt;
  return size - (bytes.size() - rest.size());
}

}  // namespace

fs::path inbox_journal_path(const fs::path& journal_dir, std::string_view conversation_id) {
  std::string name = base::portable_name_chars(conversation_id, kJournalNameChars);
  if (name.find_first_not_of('_') == std::string::npos) name = "conversation";
  return journal_dir / fmt::format("{}-{}.jsonl", name, base::sha256_hex(conversation_id));
}

fs::path inbox_journal_temp_path(const fs::path& journal) { return with_extension(journal, ".jsonl.tmp"); }

fs::path inbox_journal_backup_path(const fs::path& journal) { return with_extension(journal, ".jsonl.bak"); }

void apply_inbox_event(InboxEntries& entries, InboxEvent event) {
  namespace e = inbox_event;
  const auto each_present = [&](const std::vector<std::string>& ids, auto&& change) {
    for (const auto& id : ids)
      if (auto it = entries.find(id); it != entries.end()) change(it->second);
  };
  const auto present = [&](const std::string& id) -> InboxEntry* {
    auto it = entries.find(id);
    return it == entries.end() ? nullptr : &it->second;
  };
  std::visit(base::Overloaded{
                 [&](e::Enqueue& enqueue) {
                   std::string id = enqueue.entry.id;
                   entries.insert_or_assign(std::move(id), std::move(enqueue.entry));
                 },
                 [&](e::Claim& claim) {
                   each_present(claim.ids, [&](InboxEntry& entry) {
                     entry.status = InboxStatus::Claimed;
                     entry.claimed_by = claim.owner;
                     entry.claimed_at_unix_ms = claim.at_unix_ms;
                     entry.lease_until_unix_ms = claim.lease_until_unix_ms;
                   });
                 },
                 [&](e::Consume& consume) {
                   if (InboxEntry* entry = present(consume.id)) {
                     entry->status = InboxStatus::Consumed;
                     entry->lease_until_unix_ms.reset();
                     if (consume.at_unix_ms != 0) entry->closed_at_unix_ms = consume.at_unix_ms;
                   }
                 },
                 [&](e::Discard& discard) {
                   if (InboxEntry* entry = present(discard.id)) {
                     entry->status = InboxStatus::Discarded;
                     entry->discard_reason = std::move(discard.reason);
                     if (discard.at_unix_ms != 0) entry->closed_at_unix_ms = discard.at_unix_ms;
                   }
                 },
                 [&](e::Reclaim& reclaim) {
                   each_present(reclaim.ids, [](InboxEntry& entry) {
                     entry.status = InboxStatus::Pending;
                     entry.claimed_at_unix_ms.reset();
                     entry.lease_until_unix_ms.reset();
                     entry.claimed_by.reset();
                     entry.closed_at_unix_ms.reset();
                   });
                 },
                 [&](e::Snapshot& snapshot) {
                   entries.clear();
                   for (auto& entry : snapshot.entries) {
                     std::string id = entry.id;
                     entries.insert_or_assign(std::move(id), std::move(entry));
                   }
                 },
             },
             event);
}

InboxResult<InboxJournalReplay> load_inbox_journal(const fs::path& journal) {
  InboxJournalReplay replay;
  // The replay stops at the first line that does not read: later lines are passed over.
  std::optional<std::string> unreadable;
  bool lines_after_unreadable = false;
  auto report = record::read_lines(journal, [&](std::string_view line) -> Result<void> {
    if (unreadable) {
      lines_after_unreadable = true;
      return {};
    }
    const std::string_view trimmed = base::trim_unicode_space(line);
    if (trimmed.empty()) return {};
    auto event = read_inbox_event(trimmed);
    if (!event) {
      unreadable = std::string(line);
      return std::unexpected(std::move(event).error());
    }
    apply_inbox_event(replay.entries, std::move(*event));
    return {};
  });
  if (!report) return std::unexpected(InboxError::io(report.error().message));
  if (!unreadable) return replay;

  if (!lines_after_unreadable) {
    if (auto start = torn_last_line_start(journal, *unreadable)) {
      ZELT_LOG_WARN("inbox.journal", "inbox 日志末行未写完，已忽略: {}", journal.string());
      replay.torn_tail_at = *start;
      return replay;
    }
  }
  const record::SkippedLine& first = report->skipped.front();
  return std::unexpected(InboxError::corrupt(fmt::format("line {}: {}", first.line_number, first.error)));
}

}  // namespace zelt::inbox
