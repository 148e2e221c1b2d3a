#include "ai/self_evolution/deviation_log.hpp"

#include <nlohmann/json.hpp>

#include "base/atomic_write.hpp"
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

Result<void> rewrite_deviations(std::span<const Deviation> deviations) {
  std::string text;
  for (const Deviation& deviation : deviations) {
    text += record::to_text_compact(deviation);
    text += '\n';
  }
  return base::atomic_write(deviation_log_path(), text);
}

}  // namespace zelt::self_evolution
