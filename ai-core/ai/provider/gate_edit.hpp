// One proposed configuration edit of the self-evolution gate, and its stored JSON form.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/record/record.hpp"

namespace zelt::provider {

struct GateEdit {
  std::string component;
  std::optional<std::string> target;
  std::string field;
  nlohmann::json new_value;
  nlohmann::json old_value;
  bool operator==(const GateEdit&) const = default;
};

constexpr auto record_fields(record::of<GateEdit>) {
  using R = GateEdit;
  using record::field;
  return record::describe<R>("GateEdit", field("component", &R::component), field("target", &R::target),
                             field("field", &R::field), field("new_value", &R::new_value),
                             field("old_value", &R::old_value));
}

// {"component":…,"target":…|null,"field":…,"new_value":…,"old_value":…}: the record's compact
// text, the members in this order, every one present, no white space between tokens; the values
// written unchanged.
std::string gate_edit_to_json(const GateEdit& edit);

}  // namespace zelt::provider
