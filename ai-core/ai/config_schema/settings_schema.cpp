#include "ai/config_schema/settings_schema.hpp"

#include <nlohmann/json.hpp>

#include "ai/config_schema/admin_config_schema.hpp"
#include "ai/config_schema/channel_actions.hpp"
#include "ai/config_schema/custom_sections.hpp"
#include "ai/config_schema/schema_annotations.hpp"

namespace zelt::config_schema {

nlohmann::json build_annotated_settings_schema() {
  nlohmann::json schema = generate_admin_config_json_schema();
  if (!schema.is_object()) return schema;
  schema["x-groups"] = config_schema_groups();
  schema["x-channel-groups"] = channel_groups_json();
  schema["x-channel-actions"] = channel_actions_json();
  schema["x-custom-sections"] = custom_sections_to_json();
  schema["x-labels"] = config_schema_labels();
  schema["x-binds"] = config_schema_binds();
  schema["x-secrets"] = secret_settings_json();
  return schema;
}

const nlohmann::json& admin_config_schema_json() {
  // A function-local static: its initialisation runs once, and concurrent first callers wait.
  static const nlohmann::json document = build_annotated_settings_schema();
  return document;
}

}  // namespace zelt::config_schema
