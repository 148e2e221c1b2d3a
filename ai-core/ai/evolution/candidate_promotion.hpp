// Promotion puts a gated candidate into effect: its configuration value, persona change or edits
// into the configuration, or a description into its file, then marks it `promoted`. In order: the
// status, the base check (the configuration's hash, or the description files' for a description
// candidate), the L2 requirement of persona candidates, the held-out replay, apply, save, status,
// journal. The configuration is saved under its file lock after a fresh load is seen to still
// hold the checked hash, so a change made meanwhile is refused instead of overwritten. Callers of
// promote_candidate hold the self-evolution lock (the lock comes first, the configuration lock
// only around the save); promote_candidate_by_id takes it itself.
#pragma once

#include <string>
#include <string_view>

#include "ai/self_evolution/candidate.hpp"
#include "base/error.hpp"

namespace zelt::evolution {

// The conflict refusal: the configuration changed after the candidate was made.
inline constexpr std::string_view kConfigConflict = "配置在候选创建后被其他修改；拒绝自动转正（请重新生成候选）";

// "✅ 候选 {id} 已转正", or the refusal; `actor` is "user" or "auto".
Result<std::string> promote_candidate(self_evolution::Candidate candidate, std::string_view actor);

// Takes the self-evolution lock, loads the candidate and promotes it for the user.
Result<std::string> promote_candidate_by_id(std::string_view id);

// "skill/tool 文件在候选创建后被其他修改；拒绝转正（请重新生成候选）" when the description file's hash is no
// longer `recorded_hash`.
Result<void> check_artifact_unchanged(std::string_view component, std::string_view recorded_hash);

// Writes one description edit of a promoted description candidate into its file (checked against
// the recorded hash just before), reloading the tool registry for a tool.
Result<void> apply_description(const self_evolution::Candidate& candidate, const self_evolution::CandidateEdit& edit);

// Hands a promotion event to the deviation log: `event` as the assertion, "self_evolution" as the
// prompt version, `message` as the context. Failures are ignored.
void record_self_evolution_event(std::string_view event, std::string_view message);

}  // namespace zelt::evolution
