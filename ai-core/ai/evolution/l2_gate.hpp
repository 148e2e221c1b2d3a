// The L2 gate: a small A/B smoke test against the live model. The compiled-in smoke cases are asked
// several times over, once with the agent's current configuration and once with the candidate in
// effect, on the active API profile; each answer is scored by its required keywords, and the
// candidate passes when it is not clearly worse and does not cost clearly more tokens without a
// matching gain. Spends real tokens within the configured budget (checked after every call) and
// records its report in the candidate; never changes the configuration, the description files or
// the candidate's status. The profile's key stays in the provider client's request headers: no
// report, journal line or log line carries it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ai/config/ai_config.hpp"
#include "ai/self_evolution/candidate.hpp"
#include "base/error.hpp"

namespace zelt::evolution {

// One smoke case in the language the gate asks in.
struct L2SmokeCase {
  std::string id;
  std::string prompt;
  std::vector<std::string> keywords;
  bool operator==(const L2SmokeCase&) const = default;
};

// The compiled-in smoke cases with the English prompt and keywords when `english`, else the
// Chinese ones. A line that does not read is skipped with a warning; none left gives none.
std::vector<L2SmokeCase> load_l2_cases(bool english);

// Whether the answer holds every keyword as a substring, both in full Unicode lower case. No
// keyword: true.
bool answer_has_keywords(std::string_view answer, const std::vector<std::string>& keywords);

// A copy of `config` with the candidate in effect: the value at its path (allow-list on), its
// persona field (marked customised), the built-in persona back, or its edits in order. A
// multi-edit of a skill or tool description is refused ("skill/tool 描述候选不支持 L2（L0-only + 人工确认）"),
// so is a persona value that is not a string; otherwise the first refusal of an edit. `config` is
// not changed.
Result<config::AiConfig> build_candidate_config(const config::AiConfig& config,
                                                const self_evolution::Candidate& candidate);

// Runs the gate on the stored candidate `id`, holding the self-evolution lock throughout, every
// model call included (one after another on the calling thread, which blocks: servers run it on
// their worker pool). Only a `candidate` or `promoted` candidate runs, only with a token budget
// set, on the profile named by `active_api_id`, which needs a key. A failing verdict is no error:
// the report is stored either way and the summary
// "{✅|❌} L2：baseline … / candidate … · 噪声带 … · {R} samples × {n} cases · tokens {b} / {c}" returned.
// Errors: the refusals, a failed model call, the budget exceeded (nothing recorded), or the
// store's errors.
Result<std::string> run_gate_l2(std::string_view id);

// The same entry for callers that hold the id as a text of their own (the console, the
// self_evolution tool).
Result<std::string> run_gate_l2_by_id(std::string id);

}  // namespace zelt::evolution
