#include "ai/config_schema/secret_setting_keys.hpp"

#include <algorithm>
#include <string>

#include <nlohmann/json.hpp>

namespace zelt::config_schema {

bool is_secret_setting(std::string_view key) {
  return std::ranges::find(kSecretSettingKeys, key) != kSecretSettingKeys.end();
}

void mask_secret_settings(nlohmann::json& view) {
  if (!view.is_object()) return;
  for (std::string_view key : kSecretSettingKeys) {
    auto it = view.find(std::string(key));
    if (it != view.end() && it->is_string() && !it->get_ref<const std::string&>().empty())
      *it = std::string(kMaskedSecret);
  }
}

}  // namespace zelt::config_schema
