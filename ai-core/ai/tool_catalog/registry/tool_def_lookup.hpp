// What stands behind a tool name: the lookup of a tool's definition (the built-in catalogue
// first, then the custom tools) and the routing of calls to merged tools by their `action`
// argument. Pure functions of the name and arguments, the catalogue, the alias table and (for the
// lookup) the custom tool registry; any thread, no failure.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/tool_catalog/registry/custom_tool.hpp"
#include "ai/tool_catalog/registry/tool_def.hpp"

namespace zelt::tools {

// The answer of a lookup: a catalogue entry (borrowed; valid for the life of the process) or an
// owned copy of a custom tool, which stays valid after the registry changes.
class ToolDefRef {
 public:
  explicit ToolDefRef(const ToolDef& builtin) : def_(&builtin) {}
  explicit ToolDefRef(CustomTool custom) : def_(std::move(custom)) {}

  // The catalogue entry, or null for a custom tool.
  const ToolDef* builtin() const {
    const auto* entry = std::get_if<const ToolDef*>(&def_);
    return entry ? *entry : nullptr;
  }
  // The custom tool, or null for a catalogue entry.
  const CustomTool* custom() const { return std::get_if<CustomTool>(&def_); }

  std::string_view name() const { return builtin() ? builtin()->name : std::string_view(custom()->name); }

 private:
  std::variant<const ToolDef*, CustomTool> def_;
};

// The definition of the canonical form of `name` (canonicalize_tool_call with empty arguments):
// the catalogue entry of exactly that name, else a custom tool of exactly that name, else none.
// A custom tool bearing a catalogue name is therefore never returned.
std::optional<ToolDefRef> lookup_tool_def(std::string_view name);

// True when `name` is the consolidated tool of at least one alias row (`bg_shell`, `read_file`).
bool is_action_tool(std::string_view name);

// The string values of the `action` enumeration of the catalogue schema behind `name`, in schema
// order; empty for custom tools, unknown names and schemas without one.
std::vector<std::string> tool_action_values(std::string_view name);

// Nothing when the call may go on (the tool has no action values, or `action` is exactly one of
// them); otherwise the refusal text that tells the model which actions exist.
std::optional<std::string> validate_tool_action(std::string_view name, const nlohmann::json& arguments);

// The flat name that selects a tool body: the older name that the pair (consolidated tool,
// `action`) stands for, `read_files_batch` for a `read_file` call with a `paths` member, and the
// name itself for everything else. `action` is taken exactly as written.
std::string dispatch_tool_name(std::string_view name, const nlohmann::json& arguments);

// The same for a call of `name` whose arguments hold only `action` (empty: none): a static text or
// a view of `name`.
std::string_view dispatch_action_name(std::string_view name, std::string_view action);

}  // namespace zelt::tools
