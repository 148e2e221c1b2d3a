// Rollback undoes a promoted candidate from the snapshot written when it was made, after checking
// that what it put into effect is still current: nothing changed since the promotion is ever
// overwritten. Holds the self-evolution lock for its whole run and, for a configuration restore,
// the configuration file's lock from the load to the save (in that order). Any thread.
#pragma once

#include <string>
#include <string_view>

#include "ai/config/ai_config.hpp"
#include "ai/self_evolution/candidate.hpp"
#include "base/error.hpp"

namespace zelt::evolution {

// Whether the state the candidate put into effect is still current in `config`: the value at the
// path, the agent's effective persona, every edit's target (compared by value_hash with what the
// candidate set); a reset always is. The console's in-effect check is this one.
bool candidate_unchanged(const config::AiConfig& config, const self_evolution::Candidate& candidate);

// "✅ 候选 {id} 已回滚", or the refusal: only a promoted candidate, only while unchanged
// ("当前配置/人格已被其他修改，拒绝回滚（请人工合并）"), the snapshot's errors, the restore's refusals.
Result<std::string> rollback_candidate(std::string_view id);

}  // namespace zelt::evolution
