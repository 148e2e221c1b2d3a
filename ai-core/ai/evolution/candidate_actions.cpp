#include "ai/evolution/candidate_actions.hpp"

#include <chrono>

#include "ai/evolution/candidate_promotion.hpp"
#include "ai/evolution/candidate_rollback.hpp"
#include "ai/self_evolution/evolution_store.hpp"

namespace zelt::evolution {

Result<std::string> reject_candidate_action(std::string_view id) {
  return self_evolution::reject_candidate(id, std::chrono::system_clock::now());
}

Result<std::string> promote_candidate_action(std::string_view id) { return promote_candidate_by_id(id); }

Result<std::string> rollback_candidate_action(std::string_view id) { return rollback_candidate(id); }

}  // namespace zelt::evolution
