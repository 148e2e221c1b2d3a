#include "ai/tasks/watch_state.hpp"

#include "base/record/record_keys.hpp"

namespace zelt::tasks {

std::size_t watch_view_field_from_str(std::string_view key) { return record::field_position<WatchView>(key); }

Result<WatchStateFile> watch_state_file_from_json(std::string_view text) {
  return record::from_text<WatchStateFile>(text);
}

std::string watch_state_file_to_json(const WatchStateFile& file) { return record::to_text_pretty(file); }

}  // namespace zelt::tasks
