// Judging one replayed case: every step assertion and the expected outcome checked against the
// run, with a fixed message per failed check, the totals and a score. Pure apart from the one
// look at the workspace that `FileNotWritten` makes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ai/eval_replay/simulated_run.hpp"
#include "ai/evaluation/golden_trajectory.hpp"

namespace zelt::eval_replay {

struct ReplayCheckResult {
  std::string case_id;
  std::vector<std::string> failures;  // in check order
  std::vector<std::string> tool_sequence;
  std::uint64_t checks_total = 0;
  std::uint64_t checks_passed = 0;
  float score = 0;  // passed / total × 100; 0 without checks
  bool passed = false;
};

ReplayCheckResult check_replay_expectations(const evaluation::GoldenTrajectory& trajectory, const SimulatedRun& run);

// Whether a call's arguments text satisfies the assertion's `args` matcher ({"contains": text,
// optional "path": dotted path into the arguments object}).
bool tool_args_match(std::string_view arguments, const evaluation::StepAssertion& assertion);

// The matcher as messages name it: "(未给 args)", "{path} ≈ {text}" or the text alone.
std::string describe_arg_matcher(const evaluation::StepAssertion& assertion);

// The text around the first occurrence of `sought`: from 41 characters before it to 40 after its
// end, line feeds as blanks; empty when it does not occur.
std::string excerpt_around(std::string_view text, std::string_view sought);

}  // namespace zelt::eval_replay
