// What the catalogue's entries are written with: the record of one entry's texts
// (name, Chinese description, parameter schema builder) and the helpers that build parameter
// schemas member by member. Only the catalogue's own sources use them.
#pragma once

#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace zelt::tools::catalog {

using json = nlohmann::json;
using Properties = std::initializer_list<std::pair<std::string_view, json>>;
using Required = std::optional<std::vector<std::string_view>>;

// A schema without a "required" key, unlike one whose "required" list is empty.
inline const Required kNoRequired = std::nullopt;

Required required(std::initializer_list<std::string_view> names);

// {"type": type, "description": description}; no description member when it is empty.
json prop(std::string_view type, std::string_view description = {});

// A property whose "type" is a list of types, in the given order.
json union_prop(std::initializer_list<std::string_view> types, std::string_view description = {});

// A string property limited to `values`, in their order.
json enum_prop(std::initializer_list<std::string_view> values, std::string_view description = {});
json enum_prop(std::span<const std::string_view> values, std::string_view description = {});

json array_of(json items, std::string_view description = {});

// An object schema with its properties and, unless `kNoRequired`, its "required" list.
json object_schema(Properties properties, const Required& required_names);

// An object-valued property with declared properties and a description.
json object_prop(Properties properties, const Required& required_names, std::string_view description = {});

// `schema` with "minimum" and/or "maximum".
json bounded(json schema, std::optional<int> minimum, std::optional<int> maximum);

// The description and parameter schema of one entry.
struct EntryText {
  std::string_view name;
  std::string_view description;
  json (*parameters)();
};

// The texts of each family of tools, in catalogue order within the family.
std::span<const EntryText> file_and_shell_tool_texts();
std::span<const EntryText> memory_tool_texts();
std::span<const EntryText> question_plan_tool_texts();
std::span<const EntryText> search_check_tool_texts();
std::span<const EntryText> web_fetch_tool_texts();
std::span<const EntryText> session_skill_tool_texts();
std::span<const EntryText> access_backup_tool_texts();
std::span<const EntryText> delegation_tool_texts();
std::span<const EntryText> memory_admin_tool_texts();
std::span<const EntryText> forge_git_tool_texts();
std::span<const EntryText> document_notebook_tool_texts();
std::span<const EntryText> browser_desktop_tool_texts();
std::span<const EntryText> data_mail_media_tool_texts();
std::span<const EntryText> automation_tool_texts();
std::span<const EntryText> agent_org_tool_texts();
std::span<const EntryText> self_config_tool_texts();
std::span<const EntryText> database_utility_tool_texts();

}  // namespace zelt::tools::catalog
