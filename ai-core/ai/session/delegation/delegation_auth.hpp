// The user's consent for a session to hand work to sub-agents: not asked yet ("unset"), asked
// and waiting ("pending"), "allowed" or "denied", together with the project root it was given
// for. The consent holds only for that root, so moving the session to another project starts
// over (authorization.hpp asks, recognises the answers and resets). Part of the session; its
// owner's thread only. Not stored on disk: a new session starts unset.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zelt::delegation {

// In this order; the lower-case words are what the log lines print (authorization.hpp).
enum class DelegationAuthState : std::uint8_t { Unset, Pending, Allowed, Denied };

struct DelegationAuth {
  DelegationAuthState state = DelegationAuthState::Unset;
  // The project root the state was given for; absent when the session had none.
  std::optional<std::string> project_root;
  bool operator==(const DelegationAuth&) const = default;
};

// True when delegation is allowed and was allowed for `current_root`: both roots absent, or both
// present and equal byte for byte.
inline bool delegation_allowed_for_root(const DelegationAuth& auth, const std::optional<std::string>& current_root) {
  return auth.state == DelegationAuthState::Allowed && auth.project_root == current_root;
}

}  // namespace zelt::delegation
