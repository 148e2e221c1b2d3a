// Custom tools: tools registered at run time (by the user through the `custom_tool` tool, or
// brought by a plugin), kept apart from the built-in catalogue in one process-wide registry in
// registration order. The registry starts empty; loading `custom_tools.json` and the plugin tools
// into it belongs to the custom tool file's owner, which replaces the sequence through
// replace_custom_tools().
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/record/record.hpp"

namespace zelt::tools {

struct CustomTool {
  std::string name;
  std::string description;
  // The parameter schema, sent to the model as stored.
  nlohmann::json parameters;
  // The shell command with placeholders for the arguments.
  std::string command_template;
  // "plugin:" followed by the plugin's id for a plugin's tool; absent for a user's tool, also when
  // the array form stops after the command.
  std::optional<std::string> source;

  bool operator==(const CustomTool&) const = default;
};

constexpr auto record_fields(record::of<CustomTool>) {
  using R = CustomTool;
  using record::field;
  return record::describe<R>("CustomTool", field("name", &R::name), field("description", &R::description),
                             field("parameters", &R::parameters), field("command_template", &R::command_template),
                             field("source", &R::source, record::default_value, record::skip_if_none));
}

// True for a plugin's tool: its source begins with "plugin:" (whatever id follows).
bool is_plugin_tool(const CustomTool& tool);

// The plugin id of a plugin's tool: the source after "plugin:" (source at least 7 bytes) with
// white space trimmed from both ends; none for any other source or for a blank id.
std::optional<std::string_view> custom_tool_plugin_id(const CustomTool& tool);
// The same for a tool's `source` text.
std::optional<std::string_view> plugin_name_of_source(std::optional<std::string_view> source);

// A copy of the first registered tool named exactly `name`; none when there is none or the
// registry is broken. Takes the registry's read lock. Any thread.
std::optional<CustomTool> find_custom_tool(std::string_view name);

// Runs `visit` with the registered tools while holding the registry's read lock (so `visit` must
// not change the registry). Returns false without calling `visit` when a failed writer left the
// registry broken. Any thread.
bool visit_custom_tools(const std::function<void(std::span<const CustomTool>)>& visit);

// Replaces the registered tools by `tools` under the registry's write lock and, before releasing
// it, empties the cached tool definition lists (invalidate_tool_def_cache). Refused with
// "锁失败: {reason}" once the registry is broken. Any thread.
std::expected<void, std::string> replace_custom_tools(std::vector<CustomTool> tools);

// Runs `change` on the registered tools under the write lock, then invalidates the caches as
// replace_custom_tools does. When `change` throws, the registry is marked broken for the rest of
// the process (readers skip the custom tools) and the failure comes back as "锁失败: {what}".
std::expected<void, std::string> update_custom_tools(const std::function<void(std::vector<CustomTool>&)>& change);

}  // namespace zelt::tools
