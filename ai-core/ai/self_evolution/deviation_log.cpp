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
  std::vector<Deviation> out;
  auto report = record::replay_json_lines(deviation_log_path(), [&](const nlohmann::json& value) -> Result<void> {
    auto deviation = record::from_json<Deviation>(value);
    if (!deviation) return std::unexpected(Error(deviation.error().message));
    out.push_back(std::move(*deviation));
    return {};
  });
  if (!report) return std::unexpected(report.error());
  return out;
}

}  // namespace zelt::self_evolution
