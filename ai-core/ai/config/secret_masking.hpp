// Secrets shown to a user or a model are replaced by "***"; an update that sends "***" back, or
// leaves a key empty, keeps the stored secret. These functions work on the configuration's JSON
// form and on records the caller owns; they touch no file and cannot fail. Any thread.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ai/config/api_profile.hpp"
#include "ai/config/api_provider.hpp"

namespace zelt::config {

struct AiConfig;

// The text that stands for a stored, non-empty secret.
inline constexpr std::string_view kMaskedSecret = "***";

// True when a JSON member name names a secret: after lowering ASCII letters it is one of "token",
// "passwd", "secret", "apikey", "webhook", "password", "credential", "credentials", or ends with
// "_token", "_password", "_passwd", "_pass", "_secret", "_key", "_apikey", "_bearer",
// "_credential", "_credentials", "_webhook". Names shorter than four bytes never do.
bool is_secret_key_name(std::string_view name);

// Replaces, at any depth and inside lists, every non-empty string under a secret member name by
// "***". A secret name whose value is not a string is walked into, not masked; empty strings stay
// empty, so an unset secret shows as empty.
void mask_secret_values(nlohmann::json& value);

// `mask_secret_values`, and besides every non-empty string that the configuration's secret-field
// table lists (kConfigSecretFields) to be masked, whatever its name: the display form of the
// configuration's JSON form (`ai_config_to_json`). `web_search.google_cx` stays as held.
void mask_config_secrets(nlohmann::json& config_json);

// Removes, at any depth and inside lists, every object member whose value is exactly "***".
void drop_masked_values(nlohmann::json& value);

// What restore_masked_api_keys takes back from: the profiles, legacy endpoint and providers
// before a merge.
struct KeptApiKeys {
  std::vector<ApiProfile> profiles;
  std::string api_key;
  std::string base_url;
  std::vector<ApiProvider> providers;
};

// The address a profile's requests go to once the loader has filled it from its provider: its
// own `base_url` unless blank, else the `base_url` of the provider its trimmed `provider_id`
// names among `providers` (blank when there is none).
std::string_view effective_profile_address(const ApiProfile& profile, std::span<const ApiProvider> providers);

// Whether a kept key may follow a profile to a new address.
enum class KeyRefill {
  // The caller is trusted (the configuration interface): a key comes back by profile id alone.
  ByIdAnyAddress,
  // The new values came from an untrusted file (a project overlay): a key comes back only when
  // the profile still sends it to the same `base_url`, so a file cannot redirect a stored key.
  SameAddressOnly,
};

// Every profile of `config` whose `api_key` is empty or "***" takes the non-empty key of the
// first kept profile with the same `id`; the top-level `api_key` likewise takes the kept one.
// Under SameAddressOnly the address must be unchanged too: the effective addresses
// (effective_profile_address, with the new and the kept providers) must be equal, so neither an
// emptied `base_url` nor a changed `provider_id` or provider list can send a stored key
// elsewhere; at the top level `base_url` must be unchanged. Providers' keys are never restored.
void restore_masked_api_keys(AiConfig& config, const KeptApiKeys& kept, KeyRefill refill);

// For values from an untrusted file: empties the `api_key` of every profile that still holds the
// stored key of the kept profile with its id while its effective address changed (a provider the
// file added or moved). Gives the ids of the profiles whose key was withheld, in list order.
std::vector<std::string> withhold_redirected_api_keys(AiConfig& config, const KeptApiKeys& kept);

}  // namespace zelt::config
