// The two case sets compiled into the program for the self-evolution gate: the frozen held-out
// set, never used to tune mock scripts, and the development set of six families. Each set is a
// list of case-file texts (cases/*.jsonl, embedded at build time), read one after another.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "ai/evaluation/golden_trajectory.hpp"
#include "base/error.hpp"

namespace zelt::evaluation {

enum class BuiltinCaseSet { HeldOut, Development };

// The case-file texts of a set in reading order: one for the held-out set; configuration-driven,
// context budget, plan gate, robustness, secret guard and tool loops for the development set.
std::span<const std::string_view> builtin_case_texts(BuiltinCaseSet set);

// Every case of a set, its files read in order into one list; the first bad line fails it.
Result<std::vector<GoldenTrajectory>> builtin_cases(BuiltinCaseSet set);

}  // namespace zelt::evaluation
