// The secret fields of the memory, media, team, browser, report, write-guard, light-mode,
// self-evolution, self-configuration and agent-initialisation records, in one table, so that the
// configuration saver encrypts them and every display masks them. The records themselves hold
// these fields as plain text; protecting them is the loader's and the saver's business.
#pragma once

#include <array>
#include <string_view>

namespace zelt::config {

// A path through the configuration's file form, from the top of `config.json`: keys joined by
// ".", and "[]" after a key for every element of the list it holds.
inline constexpr std::array<std::string_view, 4> kFeatureSecretFields = {
    "memory.remote_admin_token",
    "media_apis.image.profiles[].api_key",
    "media_apis.audio.profiles[].api_key",
    "media_apis.video.profiles[].api_key",
};

}  // namespace zelt::config
