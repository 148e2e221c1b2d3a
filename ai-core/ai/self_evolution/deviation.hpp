// One failed expectation of an evaluation replay or of a live session, appended one per line to
// `deviations.jsonl` in the `ai` folder and read back by the evaluation subsystem, which marks
// the deviations it has drawn a lesson from.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/record/record.hpp"

namespace zelt::self_evolution {

enum class DeviationSource { Eval, Interactive };
constexpr auto record_words(record::of<DeviationSource>) {
  return record::words<DeviationSource>("DeviationSource", "eval", "interactive");
}

// Written as one line of compact JSON: ts, source, the optional texts that are present, and
// lesson_processed. Only `ts` and `source` are required, in the array form too.
struct Deviation {
  std::int64_t ts = 0;
  DeviationSource source = DeviationSource::Eval;
  std::optional<std::string> trajectory_id;  // the replayed trajectory
  std::optional<std::string> assertion;      // the assertion that failed
  std::optional<std::string> expected;
  std::optional<std::string> actual;
  std::optional<std::string> model;  // the model that answered
  std::optional<std::string> prompt_version;
  std::optional<std::string> context_tail;  // the end of the context at the time
  bool lesson_processed = false;
  bool operator==(const Deviation&) const = default;
};
constexpr auto record_fields(record::of<Deviation>) {
  using D = Deviation;
  return record::describe<D>(
      "Deviation", record::field("ts", &D::ts), record::field("source", &D::source),
      record::field("trajectory_id", &D::trajectory_id, record::default_value, record::skip_if_none),
      record::field("assertion", &D::assertion, record::default_value, record::skip_if_none),
      record::field("expected", &D::expected, record::default_value, record::skip_if_none),
      record::field("actual", &D::actual, record::default_value, record::skip_if_none), record::field("model", &D::model, record::default_value, record::skip_if_none),
      record::field("prompt_version", &D::prompt_version, record::default_value, record::skip_if_none),
      record::field("context_tail", &D::context_tail, record::default_value, record::skip_if_none),
      record::field("lesson_processed", &D::lesson_processed, record::default_value));
}

}  // namespace zelt::self_evolution
