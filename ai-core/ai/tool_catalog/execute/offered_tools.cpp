#include "ai/tool_catalog/execute/offered_tools.hpp"

#include <algorithm>
#include <string>

#include "ai/tool_catalog/execute/tool_body_registry.hpp"
#include "ai/tool_catalog/registry/tool_def_lists.hpp"
#include "ai/tool_catalog/registry/tool_def_lookup.hpp"
#include "ai/tool_catalog/registry/tool_names.hpp"

namespace zelt::tools {
namespace {

using json = nlohmann::json;

bool has_body(std::string_view dispatch_name) {
  return has_tool_body(dispatch_name, ToolRoad::Dispatcher) || has_tool_body(dispatch_name, ToolRoad::Approved);
}

// The `action` enumeration of a definition's parameters; null when it has none.
json* action_values(json& definition) {
  const json::json_pointer pointer("/function/parameters/properties/action/enum");
  if (!definition.contains(pointer)) return nullptr;
  json& values = definition[pointer];
  return values.is_array() ? &values : nullptr;
}

// Whether a call of the built-in `tool` with `action` (a string; null for a call without one)
// reaches a body.
bool action_runs(const std::string& tool, const json& action) {
  if (action.is_null()) return has_body(dispatch_tool_name(tool, json::object()));
  return action.is_string() && has_body(dispatch_tool_name(tool, json{{"action", action}}));
}

// Whether the definition stays, its enumeration trimmed to the actions that run.
bool runs(json& definition) {
  const auto name = tool_definition_name(definition);
  if (!name || !is_builtin_tool_name(*name)) return true;
  const std::string tool(*name);
  json* actions = action_values(definition);
  if (!actions) return action_runs(tool, nullptr);
  std::erase_if(actions->get_ref<json::array_t&>(), [&](const json& action) { return !action_runs(tool, action); });
  return !actions->empty();
}

// The same test for an entry of the built-in catalogue, read from its own parameters: asked for
// every entry of each agent prompt, where a trimmed copy of each definition was most of the cost.
bool entry_runs(const ToolDef& entry) {
  const json* actions = nullptr;
  if (entry.parameters.is_object())
    if (auto properties = entry.parameters.find("properties"); properties != entry.parameters.end() && properties->is_object())
      if (auto action = properties->find("action"); action != properties->end() && action->is_object())
        if (auto values = action->find("enum"); values != action->end() && values->is_array()) actions = &*values;
  if (actions == nullptr) return has_body(dispatch_action_name(entry.name, {}));
  return std::any_of(actions->begin(), actions->end(), [&](const json& action) {
    return action.is_string() && has_body(dispatch_action_name(entry.name, action.get_ref<const std::string&>()));
  });
}

}  // namespace

void keep_tools_with_bodies(json& list) {
  if (!list.is_array()) return;
  std::erase_if(list.get_ref<json::array_t&>(), [](json& definition) { return !runs(definition); });
}

std::string running_tool_names_up_to_tier(config::ToolTier max_tier) {
  return tool_names_up_to_tier(max_tier, entry_runs);
}

}  // namespace zelt::tools
