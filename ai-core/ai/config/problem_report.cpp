#include "ai/config/problem_report.hpp"

#include <nlohmann/json.hpp>

// The readers and writers of the record of problem_report.hpp, compiled once here for every file that reads or
// writes it.

namespace zelt::config {

ZELT_RECORD_CODEC_DEFINE(ProblemReport)

}  // namespace zelt::config
