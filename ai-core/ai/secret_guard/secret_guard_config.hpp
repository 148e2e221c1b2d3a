// The `secret_guard` section of the AI configuration: the settings of redaction, detection and
// vault aging.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/record/record.hpp"

namespace zelt::secret_guard {

struct SecretGuardConfig {
  bool enabled = true;                     // redaction runs at all
  bool register_on_detect = true;          // the level-1 detector runs and vaults what it finds
  std::size_t min_mask_len = 5;            // shortest value, in bytes, detected or masked
  std::uint64_t stale_detected_days = 30;  // vault aging of detected entries; 0 turns it off
  bool operator==(const SecretGuardConfig&) const = default;
};

constexpr auto record_fields(record::of<SecretGuardConfig>) {
  using C = SecretGuardConfig;
  return record::describe<C>("SecretGuardConfig", record::defaults,
                             record::field("enabled", &C::enabled),
                             record::field("register_on_detect", &C::register_on_detect),
                             record::field("min_mask_len", &C::min_mask_len, record::usize),
                             record::field("stale_detected_days", &C::stale_detected_days));
}

}  // namespace zelt::secret_guard
