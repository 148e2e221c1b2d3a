#include "ai/conversation/turn_journal.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/private_folders.hpp"
#include "ai/secret_guard/secret_redaction.hpp"
#include "base/atomic_write.hpp"
#include "base/hash.hpp"
#include "base/paths.hpp"
#include "base/text_truncate.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::conversation {
namespace {

constexpr std::string_view kJournalTarget = "ai.journal";

// The process-wide journal lock. Functions called inside a locked section take no lock.
std::mutex& journal_mutex() {
  static std::mutex mu;
  return mu;
}

bool is_journal_id_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

std::string masked_line(const JournalEntry& entry) {
  return secret_guard::redact_secrets_in_text(record::to_text_compact(entry));
}

std::vector<JournalEntry> read_both_unlocked(const std::filesystem::path& current) {
  std::vector<JournalEntry> entries = read_journal_file(rotated_journal_file(current));
  std::vector<JournalEntry> newer = read_journal_file(current);
  entries.insert(entries.end(), std::make_move_iterator(newer.begin()),
                 std::make_move_iterator(newer.end()));
  return entries;
}

std::string errno_text() { return std::error_code(errno, std::generic_category()).message(); }

}  // namespace

std::filesystem::path journal_dir() { return base::data_path("ai/journal"); }

Result<std::filesystem::path> journal_path(std::string_view conversation_id) {
  const bool ok = !conversation_id.empty() &&
                  std::all_of(conversation_id.begin(), conversation_id.end(), is_journal_id_char);
  if (!ok) return std::unexpected(Error(fmt::format("非法 conversation_id: {}", conversation_id)));
  return journal_dir() / (std::string(conversation_id) + ".jsonl");
}

std::filesystem::path rotated_journal_file(const std::filesystem::path& current) {
  std::filesystem::path rotated = current;
  rotated.replace_extension(".jsonl.1");
  return rotated;
}

Result<void> append_turn_journal(const JournalEntry& entry) {
  if (entry.conversation_id.empty() || entry.turn_id.empty())
    return std::unexpected(Error("journal entry 缺少 conversation_id/turn_id"));
  auto path = journal_path(entry.conversation_id);
  if (!path) return std::unexpected(path.error());
  std::lock_guard lock(journal_mutex());
  if (auto made = base::create_private_folders(journal_dir()); !made)
    return std::unexpected(Error(fmt::format("创建 journal 目录失败: {}", made.error().message)));
  std::error_code ec;
  const auto size = std::filesystem::file_size(*path, ec);
  if (!ec && size >= kJournalRotateBytes) {
    const auto rotated = rotated_journal_file(*path);
    std::filesystem::remove(rotated, ec);
    std::filesystem::rename(*path, rotated, ec);
  }
  std::string line = masked_line(entry);
  line.push_back('\n');
  const int fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(Error(fmt::format("打开 journal 失败: {}", errno_text())));
  // One write for the whole line, so writers of other processes interleave whole lines only.
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const std::string why = errno_text();
      ::close(fd);
      return std::unexpected(Error(fmt::format("写入 journal 失败: {}", why)));
    }
    done += static_cast<std::size_t>(n);
  }
  (void)::fdatasync(fd);
  ::close(fd);
  return {};
}

Result<JournalEntry> journal_entry_from_json(std::string_view text) { return record::from_text<JournalEntry>(text); }

std::vector<JournalEntry> read_journal_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream buffer;
  buffer << in.rdbuf();
  const std::string text = std::move(buffer).str();
  std::vector<JournalEntry> entries;
  std::size_t start = 0;
  std::size_t number = 1;
  while (true) {
    const std::size_t end = text.find('\n', start);
    const bool last = end == std::string::npos;
    const std::string_view piece =
        std::string_view(text).substr(start, last ? std::string::npos : end - start);
    auto entry = journal_entry_from_json(piece);
    if (entry) {
      entries.push_back(std::move(*entry));
    } else if (!last) {
      log::warn(kJournalTarget, fmt::format("跳过损坏行 {}: {}", number, entry.error().message));
    }
    if (last) break;
    start = end + 1;
    ++number;
  }
  return entries;
}

std::vector<JournalEntry> read_conversation_journal(std::string_view conversation_id) {
  auto path = journal_path(conversation_id);
  if (!path) return {};
  std::lock_guard lock(journal_mutex());
  return read_both_unlocked(*path);
}

Result<void> write_journal_entries(const std::filesystem::path& path,
                                   const std::vector<JournalEntry>& entries) {
  if (auto made = base::create_private_folders(path.parent_path()); !made)
    return std::unexpected(Error(fmt::format("创建 journal 目录失败: {}", made.error().message)));
  std::string text;
  for (const auto& entry : entries) {
    text += masked_line(entry);
    text.push_back('\n');
  }
  return base::atomic_write_str(path, text);
}

Result<JournalForkCounts> fork_journal(std::string_view source, std::string_view target) {
  if (source == target) return std::unexpected(Error("fork 目标不能与源相同"));
  auto from = journal_path(source);
  if (!from) return std::unexpected(from.error());
  auto to = journal_path(target);
  if (!to) return std::unexpected(to.error());
  std::error_code ec;
  if (std::filesystem::exists(*to, ec) || std::filesystem::exists(rotated_journal_file(*to), ec))
    return std::unexpected(Error(fmt::format("目标 journal 已存在: {}", target)));
  std::lock_guard lock(journal_mutex());
  const std::vector<JournalEntry> entries = read_both_unlocked(*from);
  std::set<std::string> completed;
  std::set<std::string> all_turns;
  for (const auto& e : entries) {
    all_turns.insert(e.turn_id);
    if (e.kind == JournalKind::TurnEnd) completed.insert(e.turn_id);
  }
  std::vector<JournalEntry> copied;
  for (const auto& e : entries) {
    if (!completed.contains(e.turn_id)) continue;
    JournalEntry c = e;
    c.conversation_id = std::string(target);
    c.checkpoint_id.reset();
    copied.push_back(std::move(c));
  }
  if (!copied.empty()) {
    if (auto written = write_journal_entries(*to, copied); !written) return std::unexpected(written.error());
  }
  JournalForkCounts counts;
  counts.entries = copied.size();
  counts.completed_turns = completed.size();
  counts.incomplete_turns = all_turns.size() > completed.size() ? all_turns.size() - completed.size() : 0;
  return counts;
}

CompactedJournal compact_journal_entries(const std::vector<JournalEntry>& entries,
                                         std::uint64_t keep_turns, std::int64_t keep_days,
                                         std::int64_t now_secs) {
  std::optional<std::int64_t> cutoff;
  if (keep_days >= 1) {
    const std::int64_t span = keep_days > INT64_MAX / 86400 ? INT64_MAX : keep_days * 86400;
    cutoff = now_secs < INT64_MIN + span ? INT64_MIN : now_secs - span;
  }
  std::map<std::string, std::int64_t> last_time;  // ascending turn id
  std::set<std::string> completed;
  for (const auto& e : entries) {
    auto [it, inserted] = last_time.try_emplace(e.turn_id, e.ts);
    if (!inserted) it->second = std::max(it->second, e.ts);
    if (e.kind == JournalKind::TurnEnd) completed.insert(e.turn_id);
  }
  std::vector<std::pair<std::string, std::int64_t>> candidates;
  for (const auto& [turn, ts] : last_time) {
    if (completed.contains(turn)) candidates.emplace_back(turn, ts);
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  std::set<std::string> kept_turns;
  for (std::size_t i = 0; i < candidates.size() && i < keep_turns; ++i) {
    if (cutoff && candidates[i].second < *cutoff) continue;
    kept_turns.insert(candidates[i].first);
  }
  CompactedJournal out;
  std::set<std::string> dropped;
  for (const auto& e : entries) {
    if (!completed.contains(e.turn_id) || kept_turns.contains(e.turn_id)) {
      out.kept.push_back(e);
      continue;
    }
    dropped.insert(e.turn_id);
    const std::uint64_t line = record::to_text_compact(e).size() + 1;
    out.bytes_freed = out.bytes_freed > UINT64_MAX - line ? UINT64_MAX : out.bytes_freed + line;
  }
  out.dropped_turns.assign(dropped.begin(), dropped.end());
  return out;
}

Result<std::vector<JournalSweepRow>> sweep_journals(const JournalSweepOptions& options,
                                                    std::optional<std::int64_t> now_secs) {
  const std::int64_t now = now_secs ? *now_secs : static_cast<std::int64_t>(base::unix_now_secs());
  std::lock_guard lock(journal_mutex());
  std::set<std::string> ids;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(journal_dir(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with(".")) continue;
    for (std::string_view ending : {std::string_view(".jsonl.1"), std::string_view(".jsonl")}) {
      if (name.size() > ending.size() && name.ends_with(ending)) {
        ids.insert(name.substr(0, name.size() - ending.size()));
        break;
      }
    }
  }
  std::vector<JournalSweepRow> rows;
  for (const auto& id : ids) {
    auto path = journal_path(id);
    if (!path) return std::unexpected(path.error());
    const std::vector<JournalEntry> entries = read_both_unlocked(*path);
    if (entries.empty()) continue;
    CompactedJournal compacted = compact_journal_entries(entries, options.keep_turns, options.keep_days, now);
    if (!options.dry_run && compacted.kept.size() < entries.size()) {
      if (!compacted.kept.empty()) {
        if (auto written = write_journal_entries(*path, compacted.kept); !written)
          return std::unexpected(written.error());
        std::filesystem::remove(rotated_journal_file(*path), ec);
      } else {
        std::filesystem::remove(*path, ec);
        std::filesystem::remove(rotated_journal_file(*path), ec);
      }
    }
    JournalSweepRow row;
    row.conversation_id = id;
    row.dropped_turns = std::move(compacted.dropped_turns);
    row.total_entries = entries.size();
    row.kept_entries = compacted.kept.size();
    row.dropped_entries = entries.size() - compacted.kept.size();
    row.bytes_freed = compacted.bytes_freed;
    row.dry_run = options.dry_run;
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string args_digest(const nlohmann::json& arguments) {
  std::string text;
  try {
    text = arguments.dump();
  } catch (const std::exception&) {
    text.clear();
  }
  return base::sha256_hex_full(text);
}

std::string journal_idempotency_key(std::string_view conversation_id, std::string_view turn_id,
                                    std::string_view call_id, std::string_view tool,
                                    std::string_view args_digest) {
  std::string joined;
  const std::string_view sep = "\x1f";
  for (std::string_view part : {conversation_id, turn_id, call_id, tool}) {
    joined.append(part);
    joined.append(sep);
  }
  joined.append(args_digest);
  return base::sha256_hex_full(joined);
}

std::string redact_and_truncate_500(std::string_view text) {
  const std::string masked = secret_guard::redact_secrets_in_text(text);
  const std::string_view trimmed = base::is_valid_utf8(masked) ? base::trim_unicode_space(masked)
                                                               : std::string_view(masked);
  return base::cut_chars(trimmed, 500, "…");
}

ZELT_RECORD_CODEC_DEFINE(JournalEntry)

}  // namespace zelt::conversation
