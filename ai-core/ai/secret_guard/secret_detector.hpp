// The level-1 secret detector: finds secrets the vault does not know yet by their shape (PEM
// private keys, connection strings with credentials, JSON web tokens, authorization headers,
// secret-named assignments), registers each through `register_detected_secret` and writes a
// secret reference "{{secret:<id>}}" in its place. A value that may not enter the vault (the
// thread's scope forbids it, as for log lines, or it is a configured secret) is masked all the
// same, by the reference its id would have. Any thread; must not be called while the thread
// holds the vault.
#pragma once

#include <string>
#include <string_view>

#include "ai/secret_guard/secret_guard_config.hpp"
#include "base/time.hpp"

namespace zelt::secret_guard {

// The text with every detected secret replaced by its reference. Values
// shorter than `config.min_mask_len` bytes are never registered. `now` decides whether a token
// is about to expire (tokens with less than a day to live are left alone).
std::string scan_secrets_l1(std::string_view text, const SecretGuardConfig& config, base::WallTime now);
std::string scan_secrets_l1(std::string_view text, const SecretGuardConfig& config);

// Whether `text` holds a vendor token ("sk-…", "ghp_…", "AKIA…", …) long enough to be real and
// not a dummy. Registers nothing.
bool contains_token_like_secret(std::string_view text);

}  // namespace zelt::secret_guard
