// The static gates every new candidate passes before any replay: the leak guard, which refuses a
// candidate whose texts point at the evaluation material (so the agent cannot pass its own gates
// by writing test data or held-out answers into itself), and the L0 check, which applies the
// candidate to a copy of the configuration and checks that the agent's identity prompt still
// builds and every edited text stays within its limits. Neither calls a model or changes anything
// on disk. Any thread.
#pragma once

#include "ai/config/ai_config.hpp"
#include "ai/self_evolution/candidate.hpp"
#include "base/error.hpp"

namespace zelt::evolution {

// Refuses "候选疑似引用评测集/评分实现（命中 `{marker}`）" or "候选疑似引用留出集用例 `{id}`（背题/写死评测）"
// when the lower-cased text of the candidate (field, agent, new value, and each edit's field and
// new value; never components, targets or old values) holds a marker or a held-out case id. A
// held-out set that does not read leaves the markers alone.
Result<void> guard_eval_leak(const self_evolution::Candidate& candidate);

// The L0 report (with the check's milliseconds), or the refusal: by kind, the change applied to a
// copy of `config` (only read) and the identity prompt built for the agent ("assistant" for none);
// description candidates edit exactly one description and build no prompt.
Result<self_evolution::GateReport> run_gate_l0(const config::AiConfig& config,
                                               const self_evolution::Candidate& candidate);

}  // namespace zelt::evolution
