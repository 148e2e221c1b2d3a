// The idempotency ledger of a task run: the task's `idempotency.jsonl` read into a map by key and
// extended line by line, so that a run resumed after an interruption can tell which tool calls
// already finished (and with which result) and which ones were cut off ("pending" left behind by a
// process that died in the call). A ledger is shared between the threads of one run; each thread
// has its own current ledger, installed by the run on the threads that execute its tool calls.
//
// Thread-safety: any thread. A ledger's map has its own lock; the appends of all ledgers go
// through one process-wide lock, so lines of different calls never interleave.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "ai/tasks/task_tool_ledger.hpp"

namespace zelt::tasks {

using LedgerEntry = tool_ledger::LedgerEntry;

inline constexpr std::string_view kLedgerPending = "pending";
inline constexpr std::string_view kLedgerDone = "done";
inline constexpr std::string_view kLedgerFailed = "failed";
// The result of a call that never returned from its tool.
inline constexpr std::string_view kLedgerInterrupted = "interrupted before tool returned";

class TaskIdempotencyLedger {
 public:
  TaskIdempotencyLedger(std::filesystem::path journal, std::map<std::string, LedgerEntry> entries);

  const std::filesystem::path& journal() const { return journal_; }
  // The key's latest entry.
  std::optional<LedgerEntry> entry(std::string_view key) const;
  // Replaces the key's entry; the caller appends the line.
  void set(const LedgerEntry& entry);

 private:
  const std::filesystem::path journal_;
  mutable std::mutex mu_;
  std::map<std::string, LedgerEntry, std::less<>> entries_;  // guarded by mu_
};

using LedgerRef = std::shared_ptr<TaskIdempotencyLedger>;

// Records (key, tool, status, result) in the map and appends it, stamped with now, to the journal
// (redacted; the folder made). A failed append is ignored: the map stays authoritative.
void ledger_record(TaskIdempotencyLedger& ledger, std::string_view key, std::string_view tool,
                   std::string_view status, std::string_view result);
// Whether the key's status is exactly "pending".
bool ledger_is_pending(const TaskIdempotencyLedger& ledger, std::string_view key);
// The key's result when its status is exactly "done".
std::optional<std::string> ledger_done_result(const TaskIdempotencyLedger& ledger, std::string_view key);

// Loads the task's journal (a missing or unreadable file is an empty ledger; lines that do not
// read are skipped; a later line of a key replaces an earlier one) and installs it as the calling
// thread's current ledger; installs none for an id without a journal path. The previous current
// ledger, for `restore_current_ledger`.
LedgerRef open_task_ledger(std::string_view task_id);
// Installs `ledger` (or none) on the calling thread; the previous one.
LedgerRef swap_current_ledger(LedgerRef ledger);
// Puts back what `open_task_ledger` or `swap_current_ledger` returned.
void restore_current_ledger(LedgerRef previous);
// The calling thread's current ledger; null outside task runs.
LedgerRef current_ledger();

// Installs `ledger` (or none) as the calling thread's current ledger for the guard's lifetime: a
// worker thread that runs a task run's tool call records in the run's ledger.
class ScopedCurrentLedger {
 public:
  explicit ScopedCurrentLedger(LedgerRef ledger) : previous_(swap_current_ledger(std::move(ledger))) {}
  ~ScopedCurrentLedger() { restore_current_ledger(std::move(previous_)); }
  ScopedCurrentLedger(const ScopedCurrentLedger&) = delete;
  ScopedCurrentLedger& operator=(const ScopedCurrentLedger&) = delete;

 private:
  LedgerRef previous_;
};

bool current_ledger_is_pending(std::string_view key);
std::optional<std::string> current_ledger_done_result(std::string_view key);

// One tool call between its start and its end. Dropped unfinished (the tool never returned: the
// thread unwound or the call was abandoned), it records "failed" with kLedgerInterrupted in the
// current ledger of the thread that drops it.
class InFlightToolCall {
 public:
  InFlightToolCall(std::string key, std::string tool);
  InFlightToolCall(InFlightToolCall&& other) noexcept;
  InFlightToolCall& operator=(InFlightToolCall&&) = delete;
  ~InFlightToolCall();

  const std::string& key() const { return key_; }
  const std::string& tool() const { return tool_; }
  bool finished() const { return finished_; }

 private:
  friend void complete_tool_call(InFlightToolCall& call, std::string_view result);
  friend void fail_tool_call(InFlightToolCall& call, std::string_view result);
  void finish(std::string_view status, std::string_view result);

  std::string key_;
  std::string tool_;
  bool finished_ = false;
};

// Records (key, tool, "pending", "") in the current ledger; none, and nothing written, without one.
std::optional<InFlightToolCall> begin_tool_call(std::string_view key, std::string_view tool);
// Record "done" or "failed" with the result in the current ledger of the calling thread (without
// one they only mark the call finished). A finished call is not recorded again.
void complete_tool_call(InFlightToolCall& call, std::string_view result);
void fail_tool_call(InFlightToolCall& call, std::string_view result);

// Deletes the task's journal; every failure, a missing file included, is ignored, and an id
// without a journal path deletes nothing.
void remove_task_idempotency_file(std::string_view task_id);

}  // namespace zelt::tasks
