// The case sets compiled into the program for the self-evolution gates: the frozen held-out set,
// never used to tune mock scripts, and the development set of six families, each a list of
// case-file texts (cases/*.jsonl, embedded at build time) read one after another; and the
// smoke cases of the level-2 gate.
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

// The text of the level-2 gate's smoke cases (cases/self-evolution/l2-smoke.jsonl), compiled in;
// the self-evolution engine reads it.
std::string_view builtin_l2_case_text();

// Every case of a set, its files read in order into one list; the first bad line fails it.
Result<std::vector<GoldenTrajectory>> builtin_cases(BuiltinCaseSet set);

}  // namespace zelt::evaluation
