#include "ai/tool_catalog/registry/catalog_schema.hpp"

#include <string>

namespace zelt::tools::catalog {

Required required(std::initializer_list<std::string_view> names) { return std::vector<std::string_view>(names); }

json prop(std::string_view type, std::string_view description) {
  json schema = json::object();
  schema["type"] = type;
  if (!description.empty()) schema["description"] = description;
  return schema;
}

json union_prop(std::initializer_list<std::string_view> types, std::string_view description) {
  json schema = json::object();
  schema["type"] = json::array();
  for (const auto type : types) schema["type"].push_back(type);
  if (!description.empty()) schema["description"] = description;
  return schema;
}

json enum_prop(std::initializer_list<std::string_view> values, std::string_view description) {
  return enum_prop(std::span<const std::string_view>(values.begin(), values.size()), description);
}

json enum_prop(std::span<const std::string_view> values, std::string_view description) {
  json schema = prop("string", description);
  schema["enum"] = json::array();
  for (const auto value : values) schema["enum"].push_back(value);
  return schema;
}

json array_of(json items, std::string_view description) {
  json schema = prop("array", description);
  schema["items"] = std::move(items);
  return schema;
}

json object_schema(Properties properties, const Required& required_names) {
  json schema = json::object();
  schema["type"] = "object";
  schema["properties"] = json::object();
  for (const auto& [name, property] : properties) schema["properties"][std::string(name)] = property;
  if (required_names) {
    schema["required"] = json::array();
    for (const auto name : *required_names) schema["required"].push_back(name);
  }
  return schema;
}

json object_prop(Properties properties, const Required& required_names, std::string_view description) {
  json schema = object_schema(properties, required_names);
  if (!description.empty()) schema["description"] = description;
  return schema;
}

json bounded(json schema, std::optional<int> minimum, std::optional<int> maximum) {
  if (minimum) schema["minimum"] = *minimum;
  if (maximum) schema["maximum"] = *maximum;
  return schema;
}

}  // namespace zelt::tools::catalog
