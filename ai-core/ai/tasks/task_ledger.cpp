#include "ai/tasks/task_ledger.hpp"

#include <system_error>
#include <utility>

#include "ai/tasks/task_files.hpp"
#include "base/record/record.hpp"
#include "base/time.hpp"
#include "log/redaction.hpp"

namespace zelt::tasks {
namespace {

// The lock of every ledger's appends.
std::mutex& ledger_append_lock() {
  // Never destroyed: an abandoned call may be recorded while the process exits.
  static auto* lock = new std::mutex;
  return *lock;
}

LedgerRef& thread_ledger() {
  thread_local LedgerRef current;
  return current;
}

}  // namespace

TaskIdempotencyLedger::TaskIdempotencyLedger(std::filesystem::path journal, std::map<std::string, LedgerEntry> entries)
    : journal_(std::move(journal)), entries_(std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end())) {}

std::optional<LedgerEntry> TaskIdempotencyLedger::entry(std::string_view key) const {
  std::lock_guard lock(mu_);
  const auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

void TaskIdempotencyLedger::set(const LedgerEntry& entry) {
  std::lock_guard lock(mu_);
  entries_.insert_or_assign(entry.key, entry);
}

void ledger_record(TaskIdempotencyLedger& ledger, std::string_view key, std::string_view tool,
                   std::string_view status, std::string_view result) {
  const LedgerEntry entry{std::string(key), std::string(tool), std::string(status), std::string(result),
                          static_cast<std::int64_t>(base::unix_now_secs())};
  ledger.set(entry);
  std::lock_guard lock(ledger_append_lock());
  (void)log::append_redacted_line(ledger.journal(), record::to_text_compact(entry));
}

bool ledger_is_pending(const TaskIdempotencyLedger& ledger, std::string_view key) {
  const auto entry = ledger.entry(key);
  return entry && entry->status == kLedgerPending;
}

std::optional<std::string> ledger_done_result(const TaskIdempotencyLedger& ledger, std::string_view key) {
  auto entry = ledger.entry(key);
  if (!entry || entry->status != kLedgerDone) return std::nullopt;
  return std::move(entry->result);
}

LedgerRef open_task_ledger(std::string_view task_id) {
  const auto journal = task_idempotency_path(task_id);
  if (!journal) return swap_current_ledger(nullptr);
  auto entries = read_task_ledger(*journal);
  return swap_current_ledger(std::make_shared<TaskIdempotencyLedger>(
      *journal, entries ? std::move(*entries) : std::map<std::string, LedgerEntry>{}));
}

LedgerRef swap_current_ledger(LedgerRef ledger) { return std::exchange(thread_ledger(), std::move(ledger)); }

void restore_current_ledger(LedgerRef previous) { thread_ledger() = std::move(previous); }

LedgerRef current_ledger() { return thread_ledger(); }

bool current_ledger_is_pending(std::string_view key) {
  const auto& ledger = thread_ledger();
  return ledger && ledger_is_pending(*ledger, key);
}

std::optional<std::string> current_ledger_done_result(std::string_view key) {
  const auto& ledger = thread_ledger();
  if (!ledger) return std::nullopt;
  return ledger_done_result(*ledger, key);
}

InFlightToolCall::InFlightToolCall(std::string key, std::string tool) : key_(std::move(key)), tool_(std::move(tool)) {}

InFlightToolCall::InFlightToolCall(InFlightToolCall&& other) noexcept
    : key_(std::move(other.key_)), tool_(std::move(other.tool_)), finished_(std::exchange(other.finished_, true)) {}

InFlightToolCall::~InFlightToolCall() {
  if (finished_) return;
  try {
    finish(kLedgerFailed, kLedgerInterrupted);
  } catch (...) {
    // Unwinding must not end the process; the journal keeps the "pending" line.
  }
}

void InFlightToolCall::finish(std::string_view status, std::string_view result) {
  if (finished_) return;
  finished_ = true;
  if (const auto& ledger = thread_ledger()) ledger_record(*ledger, key_, tool_, status, result);
}

std::optional<InFlightToolCall> begin_tool_call(std::string_view key, std::string_view tool) {
  const auto& ledger = thread_ledger();
  if (!ledger) return std::nullopt;
  ledger_record(*ledger, key, tool, kLedgerPending, "");
  return InFlightToolCall(std::string(key), std::string(tool));
}

void complete_tool_call(InFlightToolCall& call, std::string_view result) { call.finish(kLedgerDone, result); }

void fail_tool_call(InFlightToolCall& call, std::string_view result) { call.finish(kLedgerFailed, result); }

void remove_task_idempotency_file(std::string_view task_id) {
  if (const auto journal = task_idempotency_path(task_id)) {
    std::error_code ignored;
    std::filesystem::remove(*journal, ignored);
  }
}

}  // namespace zelt::tasks
