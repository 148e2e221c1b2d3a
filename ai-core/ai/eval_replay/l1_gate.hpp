// The level-1 gate of self-evolution: every eligible case of a compiled-in case set replayed
// twice, once with a change's baseline side and once with its candidate side, each side in a data
// directory of its own, and both runs checked. The gate switches the process's data directory and
// empties the process-wide vault cache, so it must be the only work of its process (the hidden
// gate flag of zelt-agent runs it in a process of its own); one thread does everything.
#pragma once

#include <span>
#include <string_view>

#include "ai/config/ai_config.hpp"
#include "ai/eval_replay/replay_runner.hpp"
#include "ai/evaluation/golden_trajectory.hpp"
#include "ai/provider/gate_input.hpp"
#include "base/error.hpp"

namespace zelt::eval_replay {

enum class GateSide { Baseline, Candidate };

// The split that selects the held-out set; every other split replays the development set.
inline constexpr std::string_view kHeldOutSplit = "heldout";

// Applies one side of the change to `config`: the prompt language ("en" or "english" in any case
// of ASCII letters: English, else Chinese) and `local_light_mode` for every kind, then by `kind`
// (exact): "config" sets `field` to `baseline_value` or `new_value`; "multi_edit" applies each
// edit's `old_value` or `new_value` (a null value skips the edit on that side) by component
// "soul", "prompt" or "config"; "soul" and "reset_soul" store the baseline soul (else the built-in
// one), the candidate's changed or built-in soul, for "developer" and `agent_id`. Errors are the
// gate's texts ("人格候选值必须是字符串", "未知 gate 候选类型: {kind}", …); a failed "multi_edit"
// keeps the edits applied before the failing one.
Result<void> apply_gate_side(config::AiConfig& config, const provider::GateInput& input, GateSide side);

// The configuration hook of a side's replay: apply_gate_side with any error dropped (the gate has
// applied both sides to a check configuration before any run).
ReplayConfigHook gate_side_hook(const provider::GateInput& input, GateSide side);

// Whether the gate replays a case on `platform` (a platform layer name, "linux" on this build):
// its runner is Replay and its platform list is empty or holds the name exactly.
bool gate_runs_case(const evaluation::GoldenTrajectory& trajectory, std::string_view platform);

// The gate over the compiled-in set of the input's split, on the running platform. Fails with the
// set's reading error, "创建 gate 临时目录失败: {error}", a case folder's error, or an error of
// applying either side; then the folders made so far stay in the temporary folder. Otherwise the
// gate root "zelt-ai-gate-{pid}-{nanos}" is removed and the rates (1.0 without cases) and one
// message per failed case come back.
Result<provider::GateOutcome> run_l1_gate(const provider::GateInput& input);

// The same over `cases`, replayed when gate_runs_case holds for `platform`; the duration counts
// from the call. A side whose preparation stops before its case runs fails that case with the
// preparation's text as its reason.
Result<provider::GateOutcome> run_l1_gate_over(const provider::GateInput& input,
                                               std::span<const evaluation::GoldenTrajectory> cases,
                                               std::string_view platform);

}  // namespace zelt::eval_replay
