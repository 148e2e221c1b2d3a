// The results of the self-evolution gates, kept inside a candidate's file: the report of one
// replay run on a split of evaluation cases (`GateReport`), the report of the level-2 sampled
// gate (`L2Report`), and one case of the level-2 gate (`L2Case`) with the reader of its case list.
// Every reader takes outside text under the engine's limits (UTF-8, nesting); pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/config/self_evolution_config.hpp"
#include "base/error.hpp"
#include "base/record/record.hpp"

namespace zelt::self_evolution {

// One gate run. The scores are pass rates from 0 to 1 (1 when no case ran). Only finite scores
// read back: the writer gives a non-finite one as null, which the reader refuses.
struct GateReport {
  config::GateLevel level = config::GateLevel::L0;
  std::string split;  // "heldout" for the held-out set, "validation" or "l0" otherwise
  float baseline = 0.0F;
  float candidate = 0.0F;
  std::uint64_t cases_total = 0;
  // "[{case}] 候选失败: {reasons}" or "[{case}] 基线失败（gate 环境异常）: {reasons}".
  std::vector<std::string> cases_failed;
  std::uint64_t duration_ms = 0;
  bool operator==(const GateReport&) const = default;
};
constexpr auto record_fields(record::of<GateReport>) {
  using R = GateReport;
  using record::field;
  return record::describe<R>("GateReport", field("level", &R::level), field("split", &R::split, record::default_value),
                             field("baseline", &R::baseline), field("candidate", &R::candidate),
                             field("cases_total", &R::cases_total, record::usize),
                             field("cases_failed", &R::cases_failed), field("duration_ms", &R::duration_ms));
}
ZELT_RECORD_CODEC_DECLARE(GateReport);

// The level-2 gate: every case run `samples` times with each side against the live model. The
// first seven keys are required (in the array form too); the rest default, `passed` and `reason`
// to none, which the writer gives as null.
struct L2Report {
  float baseline = 0.0F;  // runs passed / (cases × samples)
  float candidate = 0.0F;
  std::uint32_t samples = 0;
  std::uint64_t cases = 0;
  std::uint64_t cost_tokens = 0;  // baseline_tokens + candidate_tokens
  std::string ts;                 // local "%Y-%m-%d %H:%M:%S"
  std::vector<std::string> cases_failed;  // ids of the cases a candidate run failed, each once
  std::uint64_t baseline_tokens = 0;
  std::uint64_t candidate_tokens = 0;
  float baseline_min = 0.0F;  // the lowest and highest score of one sample of each side
  float baseline_max = 0.0F;
  float candidate_min = 0.0F;
  float candidate_max = 0.0F;
  float noise_band = 0.0F;
  std::optional<bool> passed;
  std::optional<std::string> reason;  // why the candidate failed; none when it passed
  bool operator==(const L2Report&) const = default;
};
constexpr auto record_fields(record::of<L2Report>) {
  using R = L2Report;
  using record::default_value;
  using record::field;
  return record::describe<R>(
      "L2Report", field("baseline", &R::baseline), field("candidate", &R::candidate), field("samples", &R::samples),
      field("cases", &R::cases, record::usize), field("cost_tokens", &R::cost_tokens), field("ts", &R::ts),
      field("cases_failed", &R::cases_failed), field("baseline_tokens", &R::baseline_tokens, default_value),
      field("candidate_tokens", &R::candidate_tokens, default_value),
      field("baseline_min", &R::baseline_min, default_value), field("baseline_max", &R::baseline_max, default_value),
      field("candidate_min", &R::candidate_min, default_value),
      field("candidate_max", &R::candidate_max, default_value), field("noise_band", &R::noise_band, default_value),
      field("passed", &R::passed, default_value), field("reason", &R::reason, default_value));
}
ZELT_RECORD_CODEC_DECLARE(L2Report);

// One case of the level-2 gate: a run passes when its reply, lower-cased, holds every keyword of
// its language, lower-cased. Every key is required.
struct L2Case {
  std::string id;
  std::string prompt_zh;
  std::string prompt_en;
  std::vector<std::string> keywords_zh;
  std::vector<std::string> keywords_en;
  bool operator==(const L2Case&) const = default;
};
constexpr auto record_fields(record::of<L2Case>) {
  using R = L2Case;
  using record::field;
  return record::describe<R>("L2Case", field("id", &R::id), field("prompt_zh", &R::prompt_zh),
                             field("prompt_en", &R::prompt_en), field("keywords_zh", &R::keywords_zh),
                             field("keywords_en", &R::keywords_en));
}

// Whole texts (only white space may follow the record), in the object or the array form; the
// engine's error with its position otherwise.
Result<GateReport> gate_report_from_json(std::string_view text);
Result<L2Report> l2_report_from_json(std::string_view text);
Result<L2Case> l2_case_from_json(std::string_view text);

// Indented by two spaces, every key in declaration order (`passed` and `reason` null when none).
std::string gate_report_to_json(const GateReport& report);
std::string l2_report_to_json(const L2Report& report);

// The report of the static check: level l0, split "l0", both scores 1.0, no case, no failure.
GateReport l0_gate_report(std::uint64_t duration_ms = 0);

// The pass rule of every L1 report (creation and promotion), in 32-bit floats: no failed case and
// `candidate` + 0.000001 not below `baseline`.
bool l1_report_passes(const GateReport& report);

// The name the level-2 case list goes by in messages.
inline constexpr std::string_view kL2CaseListName = "eval-data/self-evolution/l2-smoke.jsonl";

// The cases of a level-2 case list, in line order: each line trimmed, blank lines and lines
// starting with "#" skipped, every other line read as one whole L2Case. A line that does not read
// is skipped with the WARN "跳过无法解析的 L2 用例: {trimmed line}" under "ai.self_evolution".
// No case left: "L2 用例集为空（eval-data/self-evolution/l2-smoke.jsonl）".
Result<std::vector<L2Case>> parse_l2_cases(std::string_view text);

}  // namespace zelt::self_evolution
