// The token limits per session, day and month, held under the required configuration key
// `token_limits`, and whether they are enforced.
#pragma once

#include <cstdint>
#include <optional>

#include "base/record/record.hpp"

namespace zelt::config {

// `enforce` is required. A limit left out of the object, or given as null, is absent (no limit),
// which differs from a present 0; the array form needs all four elements, a limit without value
// as null. The member initialisers are the limits of a configuration built without a file, not
// the values of missing keys. Every key is always written, an absent limit as null.
struct TokenLimits {
  std::optional<std::uint32_t> session_limit = 100000;
  std::optional<std::uint32_t> daily_limit = 500000;
  std::optional<std::uint32_t> monthly_limit = 2000000;
  bool enforce = true;

  bool operator==(const TokenLimits&) const = default;
};

constexpr auto record_fields(record::of<TokenLimits>) {
  using R = TokenLimits;
  using record::field;
  return record::describe<R>("TokenLimits", field("session_limit", &R::session_limit),
                             field("daily_limit", &R::daily_limit), field("monthly_limit", &R::monthly_limit),
                             field("enforce", &R::enforce));
}
ZELT_RECORD_CODEC_DECLARE(TokenLimits);

}  // namespace zelt::config
