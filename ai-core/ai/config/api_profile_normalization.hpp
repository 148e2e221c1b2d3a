// Keeps the configuration's API profile list and its active id usable after every load and in
// the configuration built from defaults: the list is never empty, the active id names a profile,
// and missing priorities follow the list order. The functions work on records the caller owns;
// they take no lock, touch no file and cannot fail.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ai/config/api_profile.hpp"

namespace zelt::config {

// The profile an empty list receives, and the one a legacy single endpoint becomes.
inline constexpr std::string_view kPrimaryProfileId = "primary";
inline constexpr std::string_view kPrimaryProfileName = "主 API";
inline constexpr std::string_view kLegacyProfileId = "default";
inline constexpr std::string_view kLegacyProfileName = "默认 API";

// An empty list gets the profile "primary" and becomes active. An `active_id` that is empty or
// names no profile (compared byte for byte) becomes the first profile's id. With more than one
// profile, each profile whose priority is 0 takes its list position; other priorities stay, even
// where they repeat a position.
void normalize_api_profiles(std::vector<ApiProfile>& profiles, std::string& active_id);

// Runs before normalize_api_profiles() on load. A non-empty list is left alone. Otherwise, when
// the legacy top-level `base_url` and `api_key` are both empty, the list is normalised; else a
// profile "default" is made from the legacy address, key and model (copied unchanged) and becomes
// active. The caller keeps the top-level keys as they are.
void migrate_legacy_api_profile(std::vector<ApiProfile>& profiles, std::string& active_id, std::string_view base_url,
                                std::string_view api_key, std::string_view model);

}  // namespace zelt::config
