#include "ai/config/api_profile_normalization.hpp"

#include <algorithm>
#include <cstdint>

namespace zelt::config {

void normalize_api_profiles(std::vector<ApiProfile>& profiles, std::string& active_id) {
  if (profiles.empty()) {
    profiles.push_back(new_api_profile(kPrimaryProfileId, kPrimaryProfileName));
    active_id = std::string(kPrimaryProfileId);
  }
  const bool names_a_profile =
      !active_id.empty() &&
      std::any_of(profiles.begin(), profiles.end(), [&](const ApiProfile& p) { return p.id == active_id; });
  if (!names_a_profile) active_id = profiles.front().id;
  // A single profile keeps priority 0: there is no order to express.
  if (profiles.size() > 1) {
    for (std::size_t i = 0; i < profiles.size(); ++i) {
      if (profiles[i].priority == 0) profiles[i].priority = static_cast<std::uint32_t>(i);
    }
  }
}

void migrate_legacy_api_profile(std::vector<ApiProfile>& profiles, std::string& active_id, std::string_view base_url,
                                std::string_view api_key, std::string_view model) {
  if (!profiles.empty()) return;
  if (base_url.empty() && api_key.empty()) {
    normalize_api_profiles(profiles, active_id);
    return;
  }
  ApiProfile legacy = new_api_profile(kLegacyProfileId, kLegacyProfileName);
  legacy.base_url = std::string(base_url);
  legacy.api_key = std::string(api_key);
  legacy.model = std::string(model);
  profiles.push_back(std::move(legacy));
  active_id = std::string(kLegacyProfileId);
}

}  // namespace zelt::config
