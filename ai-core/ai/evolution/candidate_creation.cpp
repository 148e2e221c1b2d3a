#include "ai/evolution/candidate_creation.hpp"

#include <chrono>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "ai/config_store/config_store.hpp"
#include "ai/evolution/creation_gates.hpp"
#include "ai/evolution/description_artifacts.hpp"
#include "ai/evolution/l1_gate.hpp"
#include "ai/self_evolution/evolution_store.hpp"
#include "ai/self_evolution/value_hash.hpp"
#include "base/record/record.hpp"
#include "base/text_truncate.hpp"
#include "base/time.hpp"

namespace zelt::evolution {

namespace {

using nlohmann::json;
using self_evolution::Candidate;
using self_evolution::CandidateKind;

// A gate refused the candidate: it is marked rejected, and the refusal names it.
Result<Candidate> refuse(Candidate candidate, const std::string& reason, std::string_view level,
                         std::string_view refusal) {
  const auto failed = ZELT_TRY(self_evolution::mark_gate_failed(std::move(candidate), reason, level,
                                                               std::chrono::system_clock::now()));
  return fail(fmt::format("候选 {} {}：{}；原配置未变", failed.id, refusal, reason));
}

}  // namespace

bool is_description_candidate(const Candidate& candidate) {
  for (const auto& edit : candidate.edits)
    if (parse_artifact_kind(edit.component)) return true;
  return false;
}

Result<Candidate> create_single_candidate(const config::AiConfig& config, const SingleChange& change) {
  ZELT_TRY(self_evolution::ensure_store_dirs());
  const auto now = std::chrono::system_clock::now();
  Candidate candidate;
  candidate.id = self_evolution::new_candidate_id(change.agent_id, change.field, change.new_value, now);
  candidate.snapshot_path = fmt::format("snapshots/{}.json", candidate.id);
  candidate.diff = base::truncate_with_note(
      record::to_text_compact(json{{"field", change.field}, {"new", change.new_value}, {"old", change.old_value}}), 4000);
  candidate.created_at = base::local_timestamp_at(now);
  candidate.base_config_hash = self_evolution::config_hash(config_store::current_ai_config());
  candidate.agent_id = change.agent_id;
  candidate.kind = change.kind;
  candidate.field = change.field;
  candidate.new_value = change.new_value;
  candidate.old_value_hash = change.old_value_hash;
  candidate.new_value_hash = change.new_value_hash;
  candidate.component = change.kind == CandidateKind::Config ? "config" : "soul";
  candidate.eval_split = "validation";
  return run_creation_sequence(config, std::move(candidate), change.old_value);
}

Result<Candidate> run_creation_sequence(const config::AiConfig& config, Candidate candidate, const json& snapshot_old) {
  const std::string snapshot = ZELT_TRY(self_evolution::build_snapshot_json(candidate, snapshot_old));
  ZELT_TRY(self_evolution::write_store_file(self_evolution::self_evolution_dir() / candidate.snapshot_path, snapshot));
  ZELT_TRY(self_evolution::save_candidate(candidate));
  ZELT_TRY(self_evolution::write_evolution_journal("candidate_created", candidate, json{{"actor", "ai"}},
                                                   std::chrono::system_clock::now()));

  if (auto guarded = guard_eval_leak(candidate); !guarded)
    return refuse(std::move(candidate), guarded.error().message, "leak", "被泄漏守卫拒绝");
  auto report = run_gate_l0(config, candidate);
  if (!report) return refuse(std::move(candidate), report.error().message, "l0", "未通过 L0");

  if (config.self_evolution.gate.level != config::GateLevel::L0 && !is_description_candidate(candidate)) {
    auto replay = run_gate_l1(candidate, config, "validation");
    if (!replay) return refuse(std::move(candidate), fmt::format("L1 门无法运行: {}", replay.error().message), "l1", "未通过 L1");
    if (!self_evolution::l1_report_passes(*replay)) {
      const std::string reason = fmt::format("L1 未通过（{}/{} 用例；{}）", replay->cases_failed.size(),
                                             replay->cases_total, fmt::join(replay->cases_failed, "; "));
      return refuse(std::move(candidate), reason, "l1", "未通过 L1");
    }
    report = std::move(replay);
  }
  candidate.gate = *report;
  ZELT_TRY(self_evolution::save_candidate(candidate));
  ZELT_TRY(self_evolution::write_evolution_journal("gate_passed", candidate,
                                                   json{{"gate", record::to_json(*candidate.gate)}},
                                                   std::chrono::system_clock::now()));
  return candidate;
}

}  // namespace zelt::evolution
