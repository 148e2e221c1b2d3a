// The secret fields of the API profile, provider, web search and permission records, in one
// table, so that the configuration saver encrypts them and every display masks them (but the
// engine identifier `google_cx`, which displays show: config_secret_fields.hpp). The records
// hold these fields as the text the file holds; protecting them is the loader's and the saver's
// business.
#pragma once

#include <array>
#include <string_view>

namespace zelt::config {

// A path through the configuration's file form, from the top of `config.json`: keys joined by
// ".", and "[]" after a key for every element of the list it holds. `permissions.system.
// sudo_password` is encrypted only when it is not already in the encrypted form.
inline constexpr std::array<std::string_view, 10> kSettingsSecretFields = {
    "api_profiles[].api_key",
    "api_providers[].api_key",
    "web_search.brave_api_key",
    "web_search.bing_api_key",
    "web_search.google_api_key",
    "web_search.google_cx",
    "web_search.serper_api_key",
    "web_search.deepseek_api_key",
    "web_search.semantic_scholar_api_key",
    "permissions.system.sudo_password",
};

}  // namespace zelt::config
