#include "ai/tasks/health_check_view.hpp"

#include "base/record/record_keys.hpp"

namespace zelt::tasks {

std::size_t health_check_view_field_from_str(std::string_view key) {
  return record::field_position<HealthCheckView>(key);
}

Result<HealthStateFile> health_state_file_from_json(std::string_view text) {
  return record::from_text<HealthStateFile>(text);
}

std::string health_state_file_to_json(const HealthStateFile& file) { return record::to_text_pretty(file); }

}  // namespace zelt::tasks
