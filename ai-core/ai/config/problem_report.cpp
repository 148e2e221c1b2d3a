#include "ai/config/problem_report.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

// The readers and writers of the record of problem_report.hpp, compiled once here for every file that reads or
// writes it.

namespace zelt::config {

ZELT_RECORD_CODEC_DEFINE(ReportRecord)

std::string_view report_kind_display(ReportKind kind) { return kind == ReportKind::Bug ? "Bug" : "Feedback"; }

std::string_view severity_display(Severity severity) {
  switch (severity) {
    case Severity::Low: return "Low";
    case Severity::Medium: return "Medium";
    case Severity::High: return "High";
    case Severity::Critical: return "Critical";
  }
  return "Medium";
}

std::string_view report_source_display(ReportSource source) {
  switch (source) {
    case ReportSource::User: return "User";
    case ReportSource::Ai: return "AI";
    case ReportSource::Panic: return "Panic";
  }
  return "User";
}

std::string report_log_attachment_error(Error write_error) {
  return fmt::format("写日志附件失败: {}", write_error.message);
}

}  // namespace zelt::config
