#include "ai/config_schema/flat_settings.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/config/agent_task_settings.hpp"
#include "ai/config/config_file.hpp"
#include "ai/config/memory_settings.hpp"
#include "ai/config/report_settings.hpp"
#include "ai/config/secret_masking.hpp"
#include "ai/config/self_evolution_config.hpp"
#include "ai/config_schema/secret_setting_keys.hpp"
#include "ai/config_schema/settings_list.hpp"

namespace zelt::config_schema {
namespace {

using nlohmann::json;

constexpr std::string_view kProjectRoot = "project_root";
constexpr std::string_view kDefaultWorkspace = "default_workspace";
constexpr std::string_view kReportEndpoint = "report_endpoint";

// Inclusive bounds a numeric setting must lie within.
struct RangeRule {
  std::string_view key;
  std::uint64_t lowest;
  std::uint64_t highest;
};

constexpr std::array<RangeRule, 17> kRangeRules = {{
    {"remote_port", 1, 65535},
    {"irc_port", 0, 65535},
    {"smtp_port", 0, 65535},
    {"imap_port", 0, 65535},
    {"web_search_max_results", 1, 255},
    {"memory_search_top_k", 1, 20},
    {"memory_retrieval_budget_chars", 2000, 20000},
    {"memory_index_max_files", 1, 20000},
    {"memory_index_max_file_bytes", 1024, 16777216},
    {"task_max_tool_rounds", 1, 64},
    {"task_max_tool_calls_per_turn", 1, 128},
    {"task_scheduled_max_parallel", 1, 8},
    {"task_scheduled_interactive_reserved_slots", 0, 3},
    {"task_provider_max_concurrent", 1, 16},
    {"task_local_provider_max_concurrent", 0, 8},
    {"task_scheduler_aging_secs", 0, 86400},
    {"correction_merge_gap_ms", 0, 3600000},
}};

// The words a text setting must be one of, in the order its message lists them: the word table
// of the enumeration the setting is stored as, so what is offered is exactly what is read back.
struct ChoiceRule {
  std::string_view key;
  std::span<const std::string_view> choices;
};

constexpr std::array<ChoiceRule, 4> kChoiceRules = {{
    {"report_channel", record::words_of<config::ReportChannel>.words},
    {"memory_embedding_backend", record::words_of<config::EmbeddingBackend>.words},
    {"self_evolution_gate_level", record::words_of<config::GateLevel>.words},
    {"task_remote_attach_mode", record::words_of<config::RemoteAttachMode>.words},
}};

bool is_non_negative_integer(const json& v) {
  return v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0);
}

bool is_i64(const json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<std::int64_t>::max());
  return v.is_number_integer();
}

Error fail(std::string_view key, std::string_view rest) { return Error(fmt::format("{}{}", key, rest)); }

Result<void> check_type(std::string_view key, SettingType type, const json& v) {
  switch (type) {
    case SettingType::U16:
    case SettingType::U32:
    case SettingType::U64: {
      if (!is_non_negative_integer(v)) return std::unexpected(fail(key, " 必须是非负整数"));
      const auto n = v.get<std::uint64_t>();
      const std::uint64_t limit = type == SettingType::U16   ? 65535
                                  : type == SettingType::U32 ? 4294967295ull
                                                             : std::numeric_limits<std::uint64_t>::max();
      if (n > limit) return std::unexpected(Error(fmt::format("{} 超出 {} 范围", key, type_word(type))));
      return {};
    }
    case SettingType::I64:
      if (!is_i64(v)) return std::unexpected(fail(key, " 必须是整数"));
      return {};
    case SettingType::String:
      if (!v.is_string()) return std::unexpected(fail(key, " 必须是字符串"));
      return {};
    case SettingType::Bool:
      if (!v.is_boolean()) return std::unexpected(fail(key, " 必须是布尔值"));
      return {};
    case SettingType::Usize:
      // No type check of its own: a range rule counts a non-integer as 0, and a value that passes
      // is refused when the record is read back from its JSON form.
      return {};
  }
  return {};
}

Result<void> check_own_rule(std::string_view key, const json& v) {
  for (const auto& rule : kRangeRules) {
    if (rule.key != key) continue;
    const std::uint64_t n = is_non_negative_integer(v) ? v.get<std::uint64_t>() : 0;
    if (n < rule.lowest || n > rule.highest)
      return std::unexpected(Error(fmt::format("{} 超出范围 {}..={}", key, rule.lowest, rule.highest)));
    return {};
  }
  for (const auto& rule : kChoiceRules) {
    if (rule.key != key) continue;
    const auto choices = rule.choices;
    if (v.is_string() && std::ranges::find(choices, v.get_ref<const std::string&>()) != choices.end()) return {};
    return std::unexpected(Error(fmt::format("{} 必须是 {} 之一", key, fmt::join(choices, " / "))));
  }
  return {};
}

// The value at the dotted `path` of `root`, or nullptr when the walk leaves the objects.
const json* value_at(const json& root, std::string_view path) {
  const json* current = &root;
  while (true) {
    const auto dot = path.find('.');
    const std::string segment(path.substr(0, dot));
    if (!current->is_object()) return nullptr;
    const auto it = current->find(segment);
    if (it == current->end()) return nullptr;
    current = &*it;
    if (dot == std::string_view::npos) return current;
    path.remove_prefix(dot + 1);
  }
}

bool starts_with_any(std::string_view name, std::initializer_list<std::string_view> prefixes) {
  return std::ranges::any_of(prefixes, [name](std::string_view p) { return name.starts_with(p); });
}

}  // namespace

const config::ApiProfile* find_api_profile(const std::vector<config::ApiProfile>& profiles, std::string_view id) {
  const auto it = std::ranges::find_if(profiles, [id](const config::ApiProfile& p) { return p.id == id; });
  return it == profiles.end() ? nullptr : &*it;
}

config::ApiProfile* find_api_profile(std::vector<config::ApiProfile>& profiles, std::string_view id) {
  const auto it = std::ranges::find_if(profiles, [id](const config::ApiProfile& p) { return p.id == id; });
  return it == profiles.end() ? nullptr : &*it;
}

json admin_config_view(const config::AiConfig& config) {
  const json root = config::ai_config_to_json(config);
  const config::ApiProfile* active = find_api_profile(config.api_profiles, config.active_api_id);
  json view = json::object();
  for (const auto& row : kAdminConfigKeys) {
    const std::string key(row.key);
    if (row.key == "api_key") {
      const std::string& stored = active ? active->api_key : config.api_key;
      view[key] = stored.empty() ? "" : std::string(kMaskedSecret);
    } else if (row.key == "model_name") {
      view[key] = active && !active->model.empty() ? active->model : config.model;
    } else if (row.key == "api_base_url") {
      view[key] = active && !active->base_url.empty() ? active->base_url : config.base_url;
    } else {
      const json* found = value_at(root, row.binding.empty() ? row.key : row.binding);
      if (found && !found->is_null()) {
        view[key] = *found;
      } else {
        view[key] = row.type == SettingType::String ? json("") : json();
      }
    }
  }
  return view;
}

json admin_config_masked_view(const config::AiConfig& config) {
  json view = admin_config_view(config);
  mask_secret_settings(view);
  return view;
}

Result<void> validate_admin_config_patch(const json& patch) {
  if (!patch.is_object()) return std::unexpected(Error("配置补丁必须是 JSON 对象"));
  // The value type keeps members in ascending byte order of their names: the first failure in
  // that order is the one reported.
  for (const auto& [key, value] : patch.items()) {
    if (key == kProjectRoot || key == kDefaultWorkspace) {
      if (!value.is_null() && !value.is_string()) return std::unexpected(fail(key, " 必须是字符串或 null"));
      continue;
    }
    const FlatSetting* row = find_flat_setting(key);
    if (row == nullptr) continue;
    if (key == kReportEndpoint && value.is_null()) continue;
    ZELT_TRY(check_type(key, row->type, value));
    ZELT_TRY(check_own_rule(key, value));
  }
  return {};
}

void set_json_path(json& root, std::string_view path, json value) {
  json* current = &root;
  while (true) {
    const auto dot = path.find('.');
    if (!current->is_object()) *current = json::object();
    const std::string segment(path.substr(0, dot));
    if (dot == std::string_view::npos) {
      (*current)[segment] = std::move(value);
      return;
    }
    current = &(*current)[segment];
    path.remove_prefix(dot + 1);
  }
}

Result<void> apply_admin_config_patch(config::AiConfig& config, const json& patch) {
  ZELT_TRY(validate_admin_config_patch(patch));
  json root = config::ai_config_to_json(config);
  bool customised_permissions = false;
  for (const auto& [key, value] : patch.items()) {
    if (starts_with_any(key, {"perm_", "sec_"})) customised_permissions = true;
    if (key == "api_key" || key == "model_name" || key == "api_base_url" || key == kProjectRoot ||
        key == kDefaultWorkspace)
      continue;
    const FlatSetting* row = find_flat_setting(key);
    if (row == nullptr) continue;
    const std::string_view path = row->binding.empty() ? row->key : row->binding;
    if (key == kReportEndpoint && value.is_string() && value.get_ref<const std::string&>().empty()) {
      set_json_path(root, path, json());
    } else {
      set_json_path(root, path, value);
    }
  }

  auto updated = config::ai_config_from_value(root);
  if (!updated) return std::unexpected(Error("配置反序列化失败: " + updated.error().message));
  if (customised_permissions) updated->permissions.user_customized = true;

  config::ApiProfile* active = find_api_profile(updated->api_profiles, updated->active_api_id);
  if (const auto it = patch.find("model_name"); it != patch.end() && it->is_string())
    (active ? active->model : updated->model) = it->get<std::string>();
  if (const auto it = patch.find("api_base_url"); it != patch.end() && it->is_string())
    (active ? active->base_url : updated->base_url) = it->get<std::string>();
  if (const auto it = patch.find("api_key"); it != patch.end() && it->is_string()) {
    const auto& key = it->get_ref<const std::string&>();
    if (!key.empty() && key != kMaskedSecret) (active ? active->api_key : updated->api_key) = key;
  }
  config = std::move(*updated);
  return {};
}

Result<void> save_admin_config_patch(config::AiConfig& config, json patch, const ConfigSaver& save) {
  config::drop_masked_values(patch);
  config::AiConfig updated = config;
  ZELT_TRY(apply_admin_config_patch(updated, patch));
  ZELT_TRY(save(updated));
  config = std::move(updated);
  return {};
}

}  // namespace zelt::config_schema
