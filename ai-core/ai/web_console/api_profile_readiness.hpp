// Whether chatting can work with an API profile, as the console shows it: which profile a
// request means, the readiness issues shown for it (Chinese texts, in a fixed order), whether a
// profile is usable, and the short host label of its address. Pure functions of the configuration
// the caller loaded; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/config/ai_config.hpp"

namespace zelt::web_console {

struct ProfileInspection {
  std::optional<config::ApiProfile> profile;
  std::vector<std::string> issues;
};

// The profile of `requested_id` (present and not empty) with no fall-back, else the profile of
// `active_api_id`, else the first usable one; and the issues: AI off, no profile, the profile's
// own gaps (disabled, address, key, model, "API 配置不完整"), the gateway note last.
ProfileInspection inspect_api_profile(const config::AiConfig& config, std::optional<std::string_view> requested_id);

// Enabled, within budget, address and model not blank, and a key unless the address is the local
// agent server (the configuration's completeness test, which lists usable profiles too).
bool profile_is_usable(const config::ApiProfile& profile);

// The host of `base_url` as a URL parser writes it (domain names in lower case); else the trimmed
// text, cut to 45 bytes and "…" beyond 48 bytes.
std::string endpoint_host_label(std::string_view base_url);

}  // namespace zelt::web_console
