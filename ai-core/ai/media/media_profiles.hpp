// Which media service serves a request: the profiles of the `media_apis` configuration section,
// the rule that makes a profile usable, the choice of one profile for a request, and the listing
// the `list_media_apis` tool answers with. Pure functions of a configuration snapshot.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "ai/config/media_api_settings.hpp"

namespace zelt::media {

// Enabled, with a base URL, a key and a model that are not blank.
bool is_usable_profile(const config::MediaApiProfile& profile);

// The profile of `modality` for a request naming `requested_id` (blank or none: the active one).
// A named profile that is not usable fails; an id that names no profile falls back to the first
// usable one.
std::expected<config::MediaApiProfile, std::string> select_media_profile(
    const config::MediaModalitySettings& modality, std::optional<std::string_view> requested_id);

// `base` without its trailing slashes and `path` without its leading ones, joined by one slash
// (the base alone when the path is empty then).
std::string join_url_path(std::string_view base, std::string_view path);

// The listing of every modality and profile (never a key or an address).
std::string media_profiles_summary(const config::MediaApiSettings& media);

}  // namespace zelt::media
