#include "ai/config_schema/schema_annotations.hpp"

#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/config/memory_settings.hpp"
#include "ai/config/report_settings.hpp"
#include "ai/config_schema/channel_actions.hpp"
#include "ai/config_schema/secret_setting_keys.hpp"
#include "ai/config_schema/settings_list.hpp"

namespace zelt::config_schema {
namespace {

std::string label_of(const FlatSetting& row) {
  switch (row.label_fill) {
    case LabelFill::None: return std::string(row.label);
    case LabelFill::EmbeddingModelWord:
      // The same word the memory settings accept for the local embedding model.
      return fmt::format(fmt::runtime(row.label), record::word(config::EmbeddingBackend::LocalModel));
    case LabelFill::ReportRecipient:
      return fmt::format(fmt::runtime(row.label), config::default_report_recipient());
  }
  return std::string(row.label);
}

}  // namespace

nlohmann::json config_schema_groups() {
  auto groups = nlohmann::json::array();
  for (const auto& group : kSettingGroups) {
    auto fields = nlohmann::json::array();
    for (const auto& row : group_fields(group)) fields.push_back(std::string(row.key));
    groups.push_back({{"id", std::string(group.id)}, {"title", std::string(group.title)}, {"fields", std::move(fields)}});
  }
  return groups;
}

nlohmann::json config_schema_labels() {
  auto labels = nlohmann::json::object();
  for (const auto& row : kAdminConfigKeys) labels[std::string(row.key)] = label_of(row);
  return labels;
}

nlohmann::json config_schema_binds() {
  auto binds = nlohmann::json::object();
  for (const auto& row : kAdminConfigKeys)
    if (!row.binding.empty()) binds[std::string(row.key)] = std::string(row.binding);
  return binds;
}

nlohmann::json secret_settings_json() {
  auto out = nlohmann::json::array();
  for (std::string_view key : kSecretSettingKeys) out.push_back(std::string(key));
  return out;
}

bool is_channel_group_field_key(std::string_view key, std::string_view prefix, std::string_view enable_key) {
  return key.starts_with(prefix) && key != enable_key;
}

nlohmann::json channel_groups_json() {
  auto out = nlohmann::json::array();
  for (const auto& row : kChannelGroups) {
    const std::string enable = std::string(row.prefix) + "enabled";
    if (find_flat_setting(enable) == nullptr) continue;
    auto fields = nlohmann::json::array();
    for (const auto& setting : kAdminConfigKeys)
      if (is_channel_group_field_key(setting.key, row.prefix, enable)) fields.push_back(std::string(setting.key));
    if (fields.empty()) continue;
    std::string_view id = row.prefix;
    while (id.ends_with('_')) id.remove_suffix(1);
    auto actions = nlohmann::json::array();
    for (const auto& action : kChannelActions)
      if (action.channel && *action.channel == id) actions.push_back(std::string(action.id));
    out.push_back({{"id", std::string(id)},
                   {"title", std::string(row.title)},
                   {"enable", enable},
                   {"fields", std::move(fields)},
                   {"actions", std::move(actions)}});
  }
  return out;
}

}  // namespace zelt::config_schema
