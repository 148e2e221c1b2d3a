#include "ai/self_evolution/proposal.hpp"

#include "base/record/record_keys.hpp"

namespace zelt::self_evolution {

std::size_t proposal_field_from_str(std::string_view key) { return record::field_position<Proposal>(key); }

}  // namespace zelt::self_evolution
