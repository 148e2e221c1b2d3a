#include "ai/config/problem_report.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

// The readers and writers of the record of problem_report.hpp, compiled once here for every file that reads or
// writes it.

namespace zelt::config {

ZELT_RECORD_CODEC_DEFINE(ProblemReport)

std::string report_log_attachment_error(Error write_error) {
  return fmt::format("写日志附件失败: {}", write_error.message);
}

}  // namespace zelt::config
