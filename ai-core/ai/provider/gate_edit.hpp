// One edit of a multi-edit self-evolution candidate as the gate's child process receives it, an
// element of the `edits` of its input (gate_input.hpp), and its JSON form.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/record/record.hpp"

namespace zelt::provider {

// `component` is "config", "soul" or "prompt" (the gate run refuses any other); `target` names the
// agent of a soul or prompt edit. A null `new_value` leaves the edit out of the candidate run, a
// null `old_value` out of the baseline run. Missing, `component` is "config", `target` none and
// `old_value` null; `field` and `new_value` are required (in the array form too).
struct GateEdit {
  std::string component = "config";
  std::optional<std::string> target;
  std::string field;
  nlohmann::json new_value;
  nlohmann::json old_value;
  bool operator==(const GateEdit&) const = default;
};

constexpr auto record_fields(record::of<GateEdit>) {
  using R = GateEdit;
  using record::field;
  return record::describe<R>("GateEdit", field("component", &R::component, record::default_value),
                             field("target", &R::target, record::default_value), field("field", &R::field),
                             field("new_value", &R::new_value), field("old_value", &R::old_value, record::default_value));
}

// {"component":…,"target":…|null,"field":…,"new_value":…,"old_value":…}: the record's compact
// text, the members in this order, every one present, no white space between tokens; the values
// written unchanged.
std::string gate_edit_to_json(const GateEdit& edit);

}  // namespace zelt::provider
