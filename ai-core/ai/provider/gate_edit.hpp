// One proposed configuration edit of the self-evolution gate, and its stored JSON form.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace zelt::provider {

struct GateEdit {
  std::string component;
  std::optional<std::string> target;
  std::string field;
  nlohmann::json new_value;
  nlohmann::json old_value;
  bool operator==(const GateEdit&) const = default;
};

// {"component":…,"target":…|null,"field":…,"new_value":…,"old_value":…}: the members in this
// order, every one present, no white space between tokens; the values written unchanged.
std::string gate_edit_to_json(const GateEdit& edit);

}  // namespace zelt::provider
