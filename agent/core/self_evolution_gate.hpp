// The self-evolution gate run: the hidden start-up argument that turns a whole process into one
// replay of the evaluation cases for a baseline and a candidate configuration.
#pragma once

#include <string>

namespace zelt::core {

// The start-up argument, matched byte for byte; never part of the command tree or its help.
inline constexpr const char* kSelfEvolutionGateFlag = "--self-evolution-gate";

// Runs the gate on the input file at `input_path` (raw bytes) and gives the process exit code:
// 0 when the gate ran (its report on standard output), 1 on any failure (its text on standard
// error).
int run_self_evolution_gate(const std::string& input_path);

}  // namespace zelt::core
