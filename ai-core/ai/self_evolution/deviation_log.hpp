// The deviation log, `deviations.jsonl` in the data directory's `ai` folder: one Deviation per
// line, appended by live sessions and evaluation replays and read back by lesson extraction.
#pragma once

#include <filesystem>
#include <span>
#include <vector>

#include "ai/self_evolution/deviation.hpp"
#include "base/error.hpp"

namespace zelt::self_evolution {

std::filesystem::path deviation_log_path();

// Appends one record as a line of compact JSON (the folder is created when missing).
Result<void> append_deviation(const Deviation& deviation);

// Every record that reads, in line order, each line read as text (a repeated key fails its line);
// lines that do not read are passed over. A missing log has none.
Result<std::vector<Deviation>> read_deviations();

// Replaces the whole log with `deviations`, one compact line each with a final line feed, through
// the atomic write (readers see the old or the new log). The lesson pass writes back what
// read_deviations gave, marked, so the lines that did not read are gone afterwards.
Result<void> rewrite_deviations(std::span<const Deviation> deviations);

}  // namespace zelt::self_evolution
