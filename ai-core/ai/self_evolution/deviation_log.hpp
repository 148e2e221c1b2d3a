// The deviation log, `deviations.jsonl` in the data directory's `ai` folder: one Deviation per
// line, appended by live sessions and evaluation replays and read back by lesson extraction,
// which marks the evaluation records it drew a lesson from. Appends and the marking rewrite take
// the log's sibling ".lock" (waiting for it), so neither loses the other's lines.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ai/self_evolution/deviation.hpp"
#include "base/error.hpp"
#include "base/time.hpp"

namespace zelt::self_evolution {

std::filesystem::path deviation_log_path();

// The record of a deviation met outside an evaluation: `ts` the Unix seconds of `now`, source
// "interactive", the given texts, no trajectory, expectation or actual value (left out of the
// line), not yet processed. Texts are taken as given: callers mask what may hold secrets.
Deviation interactive_deviation(std::string assertion, std::optional<std::string> model, std::string prompt_version,
                                std::string context_tail, base::WallTime now);

// Appends one record as a line of compact JSON (the folder is created when missing).
Result<void> append_deviation(const Deviation& deviation);

// Every record that reads, in line order, each line read as text (a repeated key fails its line);
// lines that do not read are passed over. A missing log has none.
Result<std::vector<Deviation>> read_deviations();

// Marks every "eval" record processed: the log is read again under its lock and replaced through
// the atomic write, each record that reads written back compactly (marked when it is an
// evaluation's), every line that does not read copied through byte for byte. A missing log
// becomes an empty file. Failures are silent.
void mark_eval_deviations_processed();

// "[评测偏差] 用例 {trajectory}：{assertion}（期望 {expected}，实得 {actual}）", "-" for each absent
// text; Chinese in both reply languages.
std::string deviation_lesson_line(const Deviation& deviation);

}  // namespace zelt::self_evolution
