#include "ai/tasks/watch_spec.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace zelt::tasks {
namespace {

// The tool's argument is read as a trigger reads its held definition, so both accept the same
// forms (a variant position as the tag included) and refuse with the same texts.
template <class T>
Result<T> read_as_held(const nlohmann::json& value) {
  record::Buffered held;
  record::assign_json(held, value);
  return record::from_held<T>(held);
}

}  // namespace

Result<WatchSpec> watch_spec_from_value(const nlohmann::json& value) { return read_as_held<WatchSpec>(value); }
Result<WatchOnIssue> watch_on_issue_from_value(const nlohmann::json& value) {
  return read_as_held<WatchOnIssue>(value);
}
Result<WatchFix> watch_fix_from_value(const nlohmann::json& value) { return read_as_held<WatchFix>(value); }

std::string watch_error_text(const Error& reading) { return fmt::format("watch 无效: {}", reading.message); }

ZELT_RECORD_CODEC_DEFINE(WatchProbe)
ZELT_RECORD_CODEC_DEFINE(WatchCriterion)
ZELT_RECORD_CODEC_DEFINE(WatchFix)
ZELT_RECORD_CODEC_DEFINE(WatchOnIssue)
ZELT_RECORD_CODEC_DEFINE(WatchSpec)

}  // namespace zelt::tasks
