#include "ai/provider/gate_edit.hpp"

namespace zelt::provider {
namespace {

std::string compact(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string gate_edit_to_json(const GateEdit& edit) {
  std::string out = "{\"component\":" + compact(edit.component);
  out += ",\"target\":" + (edit.target ? compact(*edit.target) : std::string("null"));
  out += ",\"field\":" + compact(edit.field);
  out += ",\"new_value\":" + compact(edit.new_value);
  out += ",\"old_value\":" + compact(edit.old_value);
  out += "}";
  return out;
}

}  // namespace zelt::provider
