#include "ai/tasks/task_tool_ledger.hpp"

#include "base/record/json_lines.hpp"

namespace zelt::tasks {

Result<tool_ledger::LedgerEntry> task_ledger_entry_from_json(std::string_view text) {
  return record::from_text<tool_ledger::LedgerEntry>(text);
}

Result<std::map<std::string, tool_ledger::LedgerEntry>> read_task_ledger(const std::filesystem::path& file) {
  auto lines = ZELT_TRY(record::read_record_lines<tool_ledger::LedgerEntry>(file));
  std::map<std::string, tool_ledger::LedgerEntry> ledger;
  for (auto& entry : lines.records) {
    std::string key = entry.key;
    ledger.insert_or_assign(std::move(key), std::move(entry));
  }
  return ledger;
}

}  // namespace zelt::tasks
