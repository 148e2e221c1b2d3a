#include "ai/tasks/watch_spec.hpp"

#include <nlohmann/json.hpp>

namespace zelt::tasks {

Result<WatchSpec> watch_spec_from_value(const nlohmann::json& value) {
  // The tool's argument is read as a trigger reads its held definition, so both accept the same
  // forms (a variant position as the tag included) and refuse with the same texts.
  record::Buffered held;
  record::assign_json(held, value);
  return record::from_held<WatchSpec>(held);
}

}  // namespace zelt::tasks
