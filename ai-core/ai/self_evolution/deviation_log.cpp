#include "ai/self_evolution/deviation_log.hpp"

#include <nlohmann/json.hpp>

#include "base/paths.hpp"
#include "base/record/json_lines.hpp"

namespace zelt::self_evolution {

std::filesystem::path deviation_log_path() { return base::data_path("ai") / "deviations.jsonl"; }

Result<void> append_deviation(const Deviation& deviation) {
  return record::append_json_line(deviation_log_path(), record::to_json<Deviation, nlohmann::ordered_json>(deviation));
}

Result<std::vector<Deviation>> read_deviations() {
  auto lines = record::read_record_lines<Deviation>(deviation_log_path());
  if (!lines) return std::unexpected(lines.error());
  return std::move(lines->records);
}

}  // namespace zelt::self_evolution
