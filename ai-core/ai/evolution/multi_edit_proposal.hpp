// A multi-edit proposal: several atomic edits with a hypothesis as one candidate of kind
// multi_edit (configuration values, one agent's soul, one custom agent's prompt, or one skill's or
// tool's description), checked against the edit budget and the grouping rules, refused when the
// same set of edits was rejected before, then created and gated like every candidate and promoted
// at once when it only changes configuration values and the settings allow. Holds the
// self-evolution lock from its first check to its answer. Any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "ai/config/ai_config.hpp"
#include "ai/self_evolution/candidate.hpp"
#include "base/error.hpp"

namespace zelt::evolution {

// The most edits one proposal may carry: 2 once 10 or more candidates are stored, else 4 (also
// when the store cannot be read).
std::size_t edit_budget();

// The value_hash of the edits as {component, field, new, target} objects sorted by edit key:
// the same set of edits in any order gives the same text. A candidate's new_value_hash.
std::string edits_fingerprint(const std::vector<self_evolution::CandidateEdit>& edits);

// The proposal's answer: the promotion's ("✅ 候选 … 已转正"), or "📝 多编辑候选 {id} 已通过 {levels}（{n} 个编辑，
// 组件 {components}），待确认转正；用 self_evolution(action=promote, id=…)", or the first refusal.
Result<std::string> create_evolution_candidate(const std::vector<self_evolution::RequestedEdit>& requests,
                                               const config::AiConfig& config, std::string_view hypothesis);

}  // namespace zelt::evolution
