#include "ai/self_evolution/gate_report.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "log/log.hpp"
#include "base/text_lines.hpp"
#include "base/utf8.hpp"

// The readers and writers of the gate reports, compiled once here for the candidate record and
// every gate that makes a report.

namespace zelt::self_evolution {

ZELT_RECORD_CODEC_DEFINE(GateReport)
ZELT_RECORD_CODEC_DEFINE(L2Report)

Result<GateReport> gate_report_from_json(std::string_view text) { return record::from_text<GateReport>(text); }
Result<L2Report> l2_report_from_json(std::string_view text) { return record::from_text<L2Report>(text); }
Result<L2Case> l2_case_from_json(std::string_view text) { return record::from_text<L2Case>(text); }

std::string gate_report_to_json(const GateReport& report) { return record::to_text_pretty(report); }
std::string l2_report_to_json(const L2Report& report) { return record::to_text_pretty(report); }

GateReport l0_gate_report(std::uint64_t duration_ms) {
  return GateReport{config::GateLevel::L0, "l0", 1.0F, 1.0F, 0, {}, duration_ms};
}

bool l1_report_passes(const GateReport& report) {
  // A score that is not a number fails: the comparison is false for it.
  return report.cases_failed.empty() && report.candidate + 0.000001F >= report.baseline;
}

Result<std::vector<L2Case>> parse_l2_cases(std::string_view text) {
  std::vector<L2Case> cases;
  for (const std::string_view raw : base::split_text_lines(text)) {
    const std::string_view line = base::trim_unicode_space(raw);
    if (line.empty() || line.starts_with('#')) continue;
    auto one = l2_case_from_json(line);
    if (!one) {
      log::warn("ai.self_evolution", fmt::format("跳过无法解析的 L2 用例: {}", line));
      continue;
    }
    cases.push_back(std::move(*one));
  }
  if (cases.empty()) return fail(fmt::format("L2 用例集为空（{}）", kL2CaseListName));
  return cases;
}

}  // namespace zelt::self_evolution
