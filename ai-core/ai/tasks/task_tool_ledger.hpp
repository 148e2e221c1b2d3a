// The task tool ledger: one line of a task's `idempotency.jsonl` per state of a tool call that has
// an idempotency key ("pending" before the call runs, then "done" with its result or "failed" with
// the error, "interrupted before tool returned" for an abandoned one). A later line of one key
// replaces the earlier ones. Not the turn journal's nor the plan ledger's record of that name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/record/record.hpp"

namespace zelt::tasks::tool_ledger {

struct LedgerEntry {
  std::string key;     // the call's idempotency key
  std::string tool;
  std::string status = "done";  // as the runner wrote it; any text is read
  std::string result;  // the result, or the error text; empty while pending
  std::int64_t recorded_at = 0;
  bool operator==(const LedgerEntry&) const = default;
};
constexpr auto record_fields(record::of<LedgerEntry>) {
  using E = LedgerEntry;
  return record::describe<E>("LedgerEntry", record::field("key", &E::key), record::field("tool", &E::tool),
                             record::field("status", &E::status, record::default_value),
                             record::field("result", &E::result, record::default_value),
                             record::field("recorded_at", &E::recorded_at));
}

}  // namespace zelt::tasks::tool_ledger

namespace zelt::tasks {

// One line of an idempotency.jsonl; only white space may follow the record.
Result<tool_ledger::LedgerEntry> task_ledger_entry_from_json(std::string_view text);

// The ledger of `file` by key: each key's latest line; lines that do not read are left out. A
// missing file is an empty ledger; errors only for a file that exists but cannot be read.
Result<std::map<std::string, tool_ledger::LedgerEntry>> read_task_ledger(const std::filesystem::path& file);

}  // namespace zelt::tasks
