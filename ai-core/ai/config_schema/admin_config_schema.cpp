#include "ai/config_schema/admin_config_schema.hpp"

#include <algorithm>
#include <string>

#include <nlohmann/json.hpp>

#include "ai/config_schema/settings_list.hpp"

namespace zelt::config_schema {
namespace {

constexpr const char* kDraft07 = "http://json-schema.org/draft-07/schema#";
constexpr const char* kDescription = "管理面板可见配置（由 `config_admin!` 生成；密钥类仅占位类型）。";

nlohmann::json unsigned_schema(const char* format) {
  // The minimum is written as the floating number 0.0, as schema generators for unsigned types do.
  return {{"type", "integer"}, {"format", format}, {"minimum", 0.0}};
}

nlohmann::json type_schema(SettingType type) {
  switch (type) {
    case SettingType::Bool: return {{"type", "boolean"}};
    case SettingType::String: return {{"type", "string"}};
    case SettingType::U16: return unsigned_schema("uint16");
    case SettingType::U32: return unsigned_schema("uint32");
    case SettingType::U64: return unsigned_schema("uint64");
    case SettingType::Usize: return unsigned_schema("uint");
    case SettingType::I64: return {{"type", "integer"}, {"format", "int64"}};
  }
  return {{"type", "string"}};
}

}  // namespace

nlohmann::json generate_admin_config_json_schema() {
  auto properties = nlohmann::json::object();
  auto required = nlohmann::json::array();
  for (const auto& row : kAdminConfigKeys) {
    properties[std::string(row.key)] = type_schema(row.type);
    required.push_back(std::string(row.key));
  }
  // `required` is written sorted, as the generator keeps its names in an ordered set.
  std::sort(required.begin(), required.end());
  return {{"$schema", kDraft07}, {"title", "AdminConfigSchema"}, {"description", kDescription},
          {"type", "object"},   {"properties", std::move(properties)}, {"required", std::move(required)}};
}

}  // namespace zelt::config_schema
