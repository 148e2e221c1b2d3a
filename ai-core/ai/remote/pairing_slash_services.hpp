// The slash commands' pairing members over the chat pairing store of the data directory, so that
// "/pair" lists, approves, rejects and revokes the real pending and approved chat users. Every other
// member is the built-in one. Installed once at program start.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "ai/slash/slash_services.hpp"

namespace zelt::remote {

class PairingSlashServices : public slash::SlashServices {
 public:
  // Both lists sorted, from one load of the store.
  slash::PairingStatus pairing_status() override;
  bool approve_pairing(std::string_view user_id) override;
  bool reject_pairing(std::string_view user_id) override;
  bool revoke_pairing(std::string_view user_id) override;
  // Nothing when no user was pending.
  std::optional<std::size_t> approve_all_pairings() override;
};

}  // namespace zelt::remote
