// The self-evolution gate run: the hidden start-up argument that turns a whole process into one
// replay of the evaluation cases for a baseline and a candidate configuration.
#pragma once

#include <functional>
#include <string>

namespace zelt::core {

// The start-up argument, matched byte for byte; never part of the command tree or its help.
inline constexpr const char* kSelfEvolutionGateFlag = "--self-evolution-gate";

// Runs the level-1 gate (run_l1_gate) on the input file at `input_path` and gives the process exit
// code: 0 when the gate ran (its GateOutcome as one compact line on standard output), 1 on any
// failure (one line on standard error: "读取 gate 输入失败: …", "解析 gate 输入失败: …", "创建 gate 数据目录失败: …" or
// "L1 gate 失败: …"). The whole text must be one GateInput. With ZELT_DATA_DIR unset it first
// creates "zelt-ai-gate-data-{pid}" (mode 0700) in the temporary folder and points the variable
// at it. `install_services` fills the program's seams (the replays run real sessions and tools);
// it is called after the environment is set, so no thread of a service sees it change. Must be
// the only work of its process.
int run_gate_child(const std::string& input_path, const std::function<void()>& install_services);

}  // namespace zelt::core
