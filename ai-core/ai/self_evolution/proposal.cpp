#include "ai/self_evolution/proposal.hpp"

#include <nlohmann/json.hpp>

#include "base/record/record_keys.hpp"

namespace zelt::self_evolution {

ZELT_RECORD_CODEC_DEFINE(Proposal)

Result<Proposal> proposal_from_json(std::string_view text) { return record::from_text<Proposal>(text); }

std::size_t proposal_field_from_str(std::string_view key) { return record::field_position<Proposal>(key); }

}  // namespace zelt::self_evolution
