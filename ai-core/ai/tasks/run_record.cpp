#include "ai/tasks/run_record.hpp"

#include <nlohmann/json.hpp>

namespace zelt::tasks {

std::optional<std::string> run_record_json(const RunRecord& record) {
  try {
    return record::to_json(record).dump();
  } catch (const nlohmann::json::exception&) {
    // dump() refuses texts that are not UTF-8; such a record has no JSON form.
    return std::nullopt;
  }
}

Result<RunRecord> run_record_from_json(std::string_view text) { return record::from_text<RunRecord>(text); }

Result<ReplayRecord> replay_record_from_json(std::string_view text) { return record::from_text<ReplayRecord>(text); }

}  // namespace zelt::tasks
