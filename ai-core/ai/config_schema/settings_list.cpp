#include "ai/config_schema/settings_list.hpp"

#include <cassert>

namespace zelt::config_schema {
namespace {

constexpr std::size_t total_group_fields() {
  std::size_t n = 0;
  for (const auto& g : kSettingGroups) n += g.field_count;
  return n;
}
static_assert(total_group_fields() == kAdminConfigKeys.size(), "the groups hold every flat key once");

}  // namespace

std::string_view type_word(SettingType type) {
  switch (type) {
    case SettingType::Bool: return "bool";
    case SettingType::String: return "String";
    case SettingType::U16: return "u16";
    case SettingType::U32: return "u32";
    case SettingType::U64: return "u64";
    case SettingType::Usize: return "usize";
    case SettingType::I64: return "i64";
  }
  return "String";
}

std::span<const FlatSetting> group_fields(const SettingGroup& group) {
  std::size_t start = 0;
  for (const auto& g : kSettingGroups) {
    if (&g == &group) return std::span(kAdminConfigKeys).subspan(start, g.field_count);
    start += g.field_count;
  }
  assert(false && "group_fields takes an element of kSettingGroups");
  return {};
}

const FlatSetting* find_flat_setting(std::string_view key) {
  for (const auto& row : kAdminConfigKeys)
    if (row.key == key) return &row;
  return nullptr;
}

std::optional<std::string_view> flat_setting_type(std::string_view key) {
  if (const auto* row = find_flat_setting(key)) return type_word(row->type);
  return std::nullopt;
}

std::optional<std::string_view> flat_setting_path(std::string_view key) {
  if (const auto* row = find_flat_setting(key); row && !row->binding.empty()) return row->binding;
  return std::nullopt;
}

}  // namespace zelt::config_schema
