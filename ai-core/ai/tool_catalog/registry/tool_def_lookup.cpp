#include "ai/tool_catalog/registry/tool_def_lookup.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "ai/tool_catalog/registry/builtin_tool_catalog.hpp"
#include "ai/tool_catalog/registry/tool_names.hpp"

namespace zelt::tools {
namespace {

// The call's `action` as written, or the empty text when it is absent or not a string.
std::string_view action_of(const nlohmann::json& arguments) {
  if (!arguments.is_object()) return {};
  const auto it = arguments.find("action");
  if (it == arguments.end() || !it->is_string()) return {};
  return it->get_ref<const std::string&>();
}

// Routes that the alias table does not hold: further actions of `delegate` and `memory_admin`.
struct ExtraRoute {
  std::string_view tool;
  std::string_view action;
  std::string_view dispatch_name;
};

constexpr ExtraRoute kExtraRoutes[] = {
    {"delegate", "list", "control_delegation"},  {"delegate", "stop", "control_delegation"},
    {"delegate", "steer", "control_delegation"}, {"delegate", "resume", "control_delegation"},
    {"memory_admin", "knowledge", "manage_knowledge"},
};

}  // namespace

std::optional<ToolDefRef> lookup_tool_def(std::string_view name) {
  const auto canonical = canonicalize_tool_call(name, nlohmann::json::object()).name;
  for (const auto& entry : builtin_tool_catalog())
    if (entry.name == canonical) return ToolDefRef(entry);
  if (auto custom = find_custom_tool(canonical)) return ToolDefRef(std::move(*custom));
  return std::nullopt;
}

bool is_action_tool(std::string_view name) {
  for (const auto& row : tool_aliases())
    if (row.tool == name) return true;
  return false;
}

std::vector<std::string> tool_action_values(std::string_view name) {
  std::vector<std::string> values;
  const auto def = lookup_tool_def(name);
  if (!def || def->builtin() == nullptr) return values;
  const auto& schema = def->builtin()->parameters;
  if (!schema.is_object()) return values;
  const auto properties = schema.find("properties");
  if (properties == schema.end() || !properties->is_object()) return values;
  const auto action = properties->find("action");
  if (action == properties->end() || !action->is_object()) return values;
  const auto enumeration = action->find("enum");
  if (enumeration == action->end() || !enumeration->is_array()) return values;
  for (const auto& value : *enumeration)
    if (value.is_string()) values.push_back(value.get<std::string>());
  return values;
}

std::optional<std::string> validate_tool_action(std::string_view name, const nlohmann::json& arguments) {
  const auto values = tool_action_values(name);
  if (values.empty()) return std::nullopt;
  const auto action = action_of(arguments);
  for (const auto& value : values)
    if (value == action) return std::nullopt;
  const auto listed = fmt::format("{}", fmt::join(values, " / "));
  if (action.empty()) return fmt::format("工具 `{}` 缺少 `action` 参数（可用: {}）。请补上 action 后重试。", name, listed);
  return fmt::format(
      "工具 `{}` 没有 `action=\"{}\"` 这个动作（可用: {}）—— action 写错时**不会**替你挑一个动作执行。"
      "请改用其中之一后重试。",
      name, action, listed);
}

std::string dispatch_tool_name(std::string_view name, const nlohmann::json& arguments) {
  if (name == "read_file")
    return arguments.is_object() && arguments.contains("paths") ? "read_files_batch" : "read_file";
  return std::string(dispatch_action_name(name, action_of(arguments)));
}

std::string_view dispatch_action_name(std::string_view name, std::string_view action) {
  for (const auto& row : tool_aliases())
    if (row.tool == name && row.action == action && row.action != kBatchAction) return row.legacy_name;
  for (const auto& route : kExtraRoutes)
    if (route.tool == name && route.action == action) return route.dispatch_name;
  return name;
}

}  // namespace zelt::tools
