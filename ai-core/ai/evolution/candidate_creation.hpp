// The creation of a self-evolution candidate: the change is stored as a candidate with its
// snapshot and journalled before any gate runs, then judged by the leak guard, the L0 check and,
// when the gate level asks for it, the L1 replay on the validation split. A refusal leaves the
// candidate `rejected` with its reason and the configuration untouched; creation never changes
// the configuration. Callers hold the self-evolution lock for the whole call.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "ai/config/ai_config.hpp"
#include "ai/self_evolution/candidate.hpp"
#include "base/error.hpp"

namespace zelt::evolution {

// One prepared change of kind config, soul or reset_soul, its values and hashes as the candidate
// record prescribes per kind (the caller prepares them).
struct SingleChange {
  std::string agent_id;  // empty for a config change
  self_evolution::CandidateKind kind = self_evolution::CandidateKind::Config;
  std::string field;
  nlohmann::json new_value;
  nlohmann::json old_value;
  std::string old_value_hash;
  std::string new_value_hash;
};

// Assembles the candidate (id, diff cut to 4000 bytes, base configuration hash from a fresh load,
// component, split "validation") and runs the creation sequence. `config` is the caller's
// configuration, read by the gates.
Result<self_evolution::Candidate> create_single_candidate(const config::AiConfig& config, const SingleChange& change);

// The sequence every creation shares: snapshot (its `old` member `snapshot_old`), save,
// "candidate_created", leak guard, L0, L1 on "validation" unless the level is l0 or the candidate
// edits a description, then `gate` set and "gate_passed". Refusals: "候选 {id} 被泄漏守卫拒绝：{reason}；
// 原配置未变", "候选 {id} 未通过 L0：{reason}；原配置未变", "候选 {id} 未通过 L1：{reason}；原配置未变".
Result<self_evolution::Candidate> run_creation_sequence(const config::AiConfig& config,
                                                        self_evolution::Candidate candidate,
                                                        const nlohmann::json& snapshot_old);

// Whether any edit of the candidate changes a skill or tool description.
bool is_description_candidate(const self_evolution::Candidate& candidate);

}  // namespace zelt::evolution
