// The L1 gate: the candidate's change is replayed against recorded evaluation cases in a child
// copy of the agent program ("--self-evolution-gate" and an input file), with a private data
// directory of its own, so a crash or hang of the replay cannot take the agent down. The parent
// writes the input, waits for the child under a time limit (killing its whole process group at
// the deadline), reads the one-line outcome from its standard output and discards its standard
// error; the input file and the data folder are removed on every exit. Blocks the calling thread;
// callers hold the self-evolution lock, so one child runs per process.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "ai/config/ai_config.hpp"
#include "ai/provider/gate_input.hpp"
#include "ai/self_evolution/candidate.hpp"
#include "base/error.hpp"

namespace zelt::evolution {

// The program the gate starts as its child: the running executable, installed by the program at
// start-up (tests install a stand-in). Until then the gate fails with "取当前可执行文件失败: …".
using GateProgram = std::function<Result<std::filesystem::path>()>;
void install_gate_program(GateProgram program);

// What the child is told: the candidate's change, the baseline from `config` (the value at the
// path for a config candidate, the effective persona for a soul or reset candidate), the prompt
// language as "en" or "zh", light mode, the split and the edits.
provider::GateInput build_gate_input(const self_evolution::Candidate& candidate, const config::AiConfig& config,
                                     std::string_view split);

// The time limit in seconds: `timeout_secs`, doubled (saturating) for "heldout", 0 taken as 1.
std::uint64_t gate_time_limit_secs(std::uint64_t timeout_secs, std::string_view split);

// Runs the child and gives the level-l1 report of its outcome, or: "L1 gate 子进程退出码 Some({code})",
// "L1 gate 超时（{limit}s）", "解析 L1 gate 输出失败: {error}（stdout={output}）", and the failures to
// write the input, make the data folder or start the child.
Result<self_evolution::GateReport> run_gate_l1(const self_evolution::Candidate& candidate,
                                               const config::AiConfig& config, std::string_view split);

}  // namespace zelt::evolution
