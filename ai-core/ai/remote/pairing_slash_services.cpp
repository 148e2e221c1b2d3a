#include "ai/remote/pairing_slash_services.hpp"

#include "ai/remote/telegram_pairing.hpp"

namespace zelt::remote {

slash::PairingStatus PairingSlashServices::pairing_status() {
  const PairingStore store = read_pairing_store();
  return {{store.pending.begin(), store.pending.end()}, {store.approved.begin(), store.approved.end()}};
}

bool PairingSlashServices::approve_pairing(std::string_view user_id) { return remote::approve_pairing(user_id); }

bool PairingSlashServices::reject_pairing(std::string_view user_id) { return remote::reject_pairing(user_id); }

bool PairingSlashServices::revoke_pairing(std::string_view user_id) { return remote::revoke_pairing(user_id); }

std::optional<std::size_t> PairingSlashServices::approve_all_pairings() {
  const std::size_t count = remote::approve_all_pairings();
  if (count == 0) return std::nullopt;
  return count;
}

}  // namespace zelt::remote
