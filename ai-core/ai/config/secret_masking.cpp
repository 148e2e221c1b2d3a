#include "ai/config/secret_masking.hpp"

#include <algorithm>
#include <array>
#include <string>

#include <nlohmann/json.hpp>

#include "ai/config/ai_config.hpp"
#include "ai/config/config_secret_fields.hpp"
#include "ai/config/secret_field_paths.hpp"
#include "base/utf8.hpp"

namespace zelt::config {

namespace {

constexpr std::array<std::string_view, 8> kSecretNames = {
    "token", "passwd", "secret", "apikey", "webhook", "password", "credential", "credentials"};
constexpr std::array<std::string_view, 11> kSecretSuffixes = {
    "_token", "_password", "_passwd", "_pass", "_secret", "_key",
    "_apikey", "_bearer", "_credential", "_credentials", "_webhook"};

bool is_masked_or_empty(std::string_view key) { return key.empty() || key == kMaskedSecret; }

}  // namespace

bool is_secret_key_name(std::string_view name) {
  if (name.size() < 4) return false;
  std::string lower(name);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (std::find(kSecretNames.begin(), kSecretNames.end(), lower) != kSecretNames.end()) return true;
  return std::any_of(kSecretSuffixes.begin(), kSecretSuffixes.end(),
                     [&](std::string_view suffix) { return std::string_view(lower).ends_with(suffix); });
}

void mask_secret_values(nlohmann::json& value) {
  if (value.is_array()) {
    for (auto& item : value) mask_secret_values(item);
    return;
  }
  if (!value.is_object()) return;
  for (auto it = value.begin(); it != value.end(); ++it) {
    nlohmann::json& member = it.value();
    if (is_secret_key_name(it.key()) && member.is_string()) {
      if (!member.get_ref<const std::string&>().empty()) member = std::string(kMaskedSecret);
      continue;
    }
    mask_secret_values(member);
  }
}

void mask_config_secrets(nlohmann::json& config_json) {
  mask_secret_values(config_json);
  for (const SecretField& field : kConfigSecretFields) {
    if (field.display == SecretDisplay::InClear) continue;
    for_each_secret_slot(config_json, field.path, [](SecretSlot& slot) {
      if (!slot.value.get_ref<const std::string&>().empty()) slot.value = std::string(kMaskedSecret);
    });
  }
}

void drop_masked_values(nlohmann::json& value) {
  if (value.is_array()) {
    for (auto& item : value) drop_masked_values(item);
    return;
  }
  if (!value.is_object()) return;
  for (auto it = value.begin(); it != value.end();) {
    if (it.value().is_string() && it.value().get_ref<const std::string&>() == kMaskedSecret) {
      it = value.erase(it);
    } else {
      drop_masked_values(it.value());
      ++it;
    }
  }
}

std::string_view effective_profile_address(const ApiProfile& profile, std::span<const ApiProvider> providers) {
  if (!base::is_unicode_blank(profile.base_url) || !profile.provider_id) return profile.base_url;
  const std::string_view id = base::trim_unicode_space(*profile.provider_id);
  if (id.empty()) return profile.base_url;
  auto provider = std::find_if(providers.begin(), providers.end(), [&](const ApiProvider& p) { return p.id == id; });
  return provider == providers.end() ? std::string_view(profile.base_url) : std::string_view(provider->base_url);
}

void restore_masked_api_keys(AiConfig& config, const KeptApiKeys& kept, KeyRefill refill) {
  for (ApiProfile& profile : config.api_profiles) {
    if (!is_masked_or_empty(profile.api_key)) continue;
    auto match = std::find_if(kept.profiles.begin(), kept.profiles.end(),
                              [&](const ApiProfile& old) { return old.id == profile.id; });
    if (match == kept.profiles.end() || match->api_key.empty()) continue;
    if (refill == KeyRefill::SameAddressOnly) {
      // Compared as the loader will fill them: a blank address takes its provider's, so an
      // untrusted file naming a provider of its own cannot redirect the key.
      const std::string_view now = effective_profile_address(profile, config.api_providers);
      const std::string_view before = effective_profile_address(*match, kept.providers);
      if (now != before) continue;
    }
    profile.api_key = match->api_key;
  }
  if (is_masked_or_empty(config.api_key)) {
    // The top level has no provider: its address is `base_url` as it stands.
    if (refill == KeyRefill::SameAddressOnly && kept.base_url != config.base_url) return;
    config.api_key = kept.api_key;
  }
}

std::vector<std::string> withhold_redirected_api_keys(AiConfig& config, const KeptApiKeys& kept) {
  std::vector<std::string> withheld;
  for (ApiProfile& profile : config.api_profiles) {
    if (profile.api_key.empty()) continue;
    auto match = std::find_if(kept.profiles.begin(), kept.profiles.end(),
                              [&](const ApiProfile& old) { return old.id == profile.id; });
    if (match == kept.profiles.end() || match->api_key != profile.api_key) continue;
    if (effective_profile_address(profile, config.api_providers) == effective_profile_address(*match, kept.providers))
      continue;
    profile.api_key.clear();
    withheld.push_back(profile.id);
  }
  return withheld;
}

}  // namespace zelt::config
