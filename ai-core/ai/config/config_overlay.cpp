#include "ai/config/config_overlay.hpp"

#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/config/ai_config.hpp"
#include "ai/config/config_file.hpp"
#include "ai/config/config_update.hpp"
#include "ai/config/secret_masking.hpp"
#include "log/log.hpp"

namespace zelt::config {

namespace {

constexpr std::string_view kConfigOverlayLog = "ai.config";

// Removes the member at the dotted `path`; true when there was one.
bool erase_path(nlohmann::json& node, std::string_view path) {
  if (!node.is_object()) return false;
  const std::size_t dot = path.find('.');
  const std::string step(path.substr(0, dot));
  auto it = node.find(step);
  if (it == node.end()) return false;
  if (dot == std::string_view::npos) {
    node.erase(it);
    return true;
  }
  return erase_path(*it, path.substr(dot + 1));
}

// Keeps `field` when the update left it empty or masked and it held a real value before.
void keep_password(std::string& field, const std::string& kept) {
  const bool now_unset = field.empty() || field == kMaskedSecret;
  const bool had_value = !kept.empty() && kept != kMaskedSecret;
  if (now_unset && had_value) field = kept;
}

}  // namespace

void json_deep_merge(nlohmann::json& base, const nlohmann::json& overlay) {
  if (!base.is_object() || !overlay.is_object()) {
    base = overlay;
    return;
  }
  for (auto it = overlay.begin(); it != overlay.end(); ++it) {
    if (it.value().is_null()) {
      base.erase(it.key());
      continue;
    }
    auto existing = base.find(it.key());
    if (existing != base.end()) {
      json_deep_merge(*existing, it.value());
    } else {
      base[it.key()] = it.value();
    }
  }
}

std::vector<std::string> drop_refused_overlay_keys(nlohmann::json& overlay) {
  std::vector<std::string> dropped;
  for (std::string_view path : kProjectOverlayRefusedKeys) {
    if (erase_path(overlay, path)) dropped.emplace_back(path);
  }
  return dropped;
}

bool merge_config_value(AiConfig& config, const nlohmann::json& overlay, OverlaySource source) {
  KeptApiKeys kept{config.api_profiles, config.api_key, config.base_url, config.api_providers};
  nlohmann::json merged;
  try {
    merged = ai_config_to_json(config);
  } catch (const nlohmann::json::exception&) {
    return false;
  }
  if (source == OverlaySource::ProjectFile) {
    nlohmann::json allowed = overlay;
    const std::vector<std::string> dropped = drop_refused_overlay_keys(allowed);
    if (!dropped.empty())
      log::warn(kConfigOverlayLog, fmt::format("项目配置包含不允许的字段，已忽略: {}", fmt::join(dropped, ", ")));
    json_deep_merge(merged, allowed);
  } else {
    json_deep_merge(merged, overlay);
  }
  Result<AiConfig> fresh = merged.is_object() ? ai_config_from_value(merged)
                                              : Result<AiConfig>(std::unexpected(Error("not an object")));
  if (!fresh) {
    log::warn(kConfigOverlayLog, "项目配置合并后无法反序列化为 AiConfig");
    return false;
  }
  if (fresh->api_profiles.empty() && !kept.profiles.empty()) fresh->api_profiles = kept.profiles;
  restore_masked_api_keys(*fresh, kept,
                          source == OverlaySource::ProjectFile ? KeyRefill::SameAddressOnly : KeyRefill::ByIdAnyAddress);
  if (source == OverlaySource::ProjectFile) {
    const std::vector<std::string> withheld = withhold_redirected_api_keys(*fresh, kept);
    if (!withheld.empty())
      log::warn(kConfigOverlayLog, fmt::format("项目配置改变了 API 档案的地址，已保存的密钥不再用于: {}", fmt::join(withheld, ", ")));
  }
  config = std::move(*fresh);
  return true;
}

bool apply_config_update_merged(AiConfig& config, const nlohmann::json& update) {
  const std::string smtp = config.email.smtp_pass;
  const std::string imap = config.email.imap_pass;
  const std::string sudo = config.permissions.system.sudo_password;
  nlohmann::json cleaned = update;
  // A profile's `api_key` is a required member of the list element, so a masked one is emptied
  // rather than removed; the merge then takes the stored key back by profile id.
  if (cleaned.is_object()) {
    if (auto profiles = cleaned.find("api_profiles"); profiles != cleaned.end() && profiles->is_array()) {
      for (nlohmann::json& profile : *profiles) {
        if (!profile.is_object()) continue;
        auto key = profile.find("api_key");
        if (key != profile.end() && key->is_string() && key->get_ref<const std::string&>() == kMaskedSecret)
          *key = "";
      }
    }
  }
  drop_masked_values(cleaned);
  if (!merge_config_value(config, cleaned, OverlaySource::ConfigUpdate)) return false;
  keep_password(config.email.smtp_pass, smtp);
  keep_password(config.email.imap_pass, imap);
  keep_password(config.permissions.system.sudo_password, sudo);
  return true;
}

void apply_config_update(AiConfig& config, const nlohmann::json& update) {
  (void)apply_config_update_checked(config, update);
}

}  // namespace zelt::config
