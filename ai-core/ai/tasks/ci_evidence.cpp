#include "ai/tasks/ci_evidence.hpp"

#include <nlohmann/json.hpp>

// The readers and writers of the record of ci_evidence.hpp, compiled once here for every file
// that reads or writes it.

namespace zelt::tasks {

ZELT_RECORD_CODEC_DEFINE(CiEvidence)

}  // namespace zelt::tasks
