// The secret guard's settings, held under the configuration key `secret_guard`: masking keys and
// passwords before text leaves the machine, registering newly detected secrets in the vault, and
// archiving detected entries that are no longer used.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/record/record.hpp"

namespace zelt::config {

// Every key defaults; `{}`, `[]` and a configuration without `secret_guard` give the member
// initialisers. Every key is always written.
struct SecretGuardConfig {
  // When false the guard neither masks nor registers.
  bool enabled = true;
  // A secret detected in text is stored in the vault before it is masked.
  bool register_on_detect = true;
  // The shortest stored secret value, in bytes, that is masked where it occurs.
  std::size_t min_mask_len = 5;
  // Detected entries unused for this many days move to the vault's archive; 0 means never.
  std::uint64_t stale_detected_days = 30;

  bool operator==(const SecretGuardConfig&) const = default;
};

constexpr auto record_fields(record::of<SecretGuardConfig>) {
  using R = SecretGuardConfig;
  using record::field;
  return record::describe<R>("SecretGuardConfig", record::defaults, field("enabled", &R::enabled),
                             field("register_on_detect", &R::register_on_detect),
                             field("min_mask_len", &R::min_mask_len, record::usize),
                             field("stale_detected_days", &R::stale_detected_days));
}
ZELT_RECORD_CODEC_DECLARE(SecretGuardConfig);

}  // namespace zelt::config
