// How a request picks its API profile, held under the top-level configuration key
// `api_switch_mode`. Stored capitalised ("Auto", "Manual"), unlike most settings words.
#pragma once

#include "base/record/record.hpp"

namespace zelt::config {

// `Auto` tries every complete profile in priority order; `Manual` uses only the active one.
enum class ApiSwitchMode { Auto, Manual };

constexpr auto record_words(record::of<ApiSwitchMode>) {
  return record::words<ApiSwitchMode>("ApiSwitchMode", "Auto", "Manual");
}

}  // namespace zelt::config
