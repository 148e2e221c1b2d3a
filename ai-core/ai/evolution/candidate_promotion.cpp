#include "ai/evolution/candidate_promotion.hpp"

#include <chrono>
#include <cmath>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "ai/config_store/config_store.hpp"
#include "ai/evolution/candidate_creation.hpp"
#include "ai/evolution/description_artifacts.hpp"
#include "ai/evolution/edit_text_limits.hpp"
#include "ai/evolution/l1_gate.hpp"
#include "ai/evolution/l2_gate.hpp"
#include "ai/self_evolution/deviation_log.hpp"
#include "ai/self_evolution/evolution_store.hpp"
#include "ai/self_evolution/value_hash.hpp"
#include "ai/tool_catalog/execute/custom_tool_store.hpp"
#include "base/atomic_write.hpp"
#include "base/record/record.hpp"

namespace zelt::evolution {

namespace {

using nlohmann::json;
using self_evolution::Candidate;
using self_evolution::CandidateKind;
using self_evolution::CandidateStatus;

base::WallTime now() { return std::chrono::system_clock::now(); }

json report_or_null(const std::optional<self_evolution::GateReport>& report) {
  return report ? record::to_json(*report) : json(nullptr);
}

bool is_persona_candidate(const Candidate& candidate) {
  if (candidate.kind == CandidateKind::Soul || candidate.kind == CandidateKind::ResetSoul) return true;
  if (candidate.kind != CandidateKind::MultiEdit) return false;
  for (const auto& edit : candidate.edits)
    if (edit.component == "soul") return true;
  return false;
}

// The configuration changed since the candidate was made: it is rejected, journalled and recorded.
Result<std::string> refuse_conflict(Candidate candidate) {
  candidate.status = CandidateStatus::Rejected;
  candidate.decision = std::string(kConfigConflict);
  ZELT_TRY(self_evolution::save_candidate(candidate));
  ZELT_TRY(self_evolution::write_evolution_journal("gate_failed", candidate,
                                                   json{{"reason", kConfigConflict}, {"level", "conflict"}}, now()));
  record_self_evolution_event("self_evolution:gate_failed:conflict",
                              fmt::format("候选 {}：{}", candidate.id, kConfigConflict));
  return fail(std::string(kConfigConflict));
}

Result<void> check_l2_requirement(const config::AiConfig& config, const Candidate& candidate) {
  if (!config.self_evolution.gate.require_l2_for_soul || !is_persona_candidate(candidate)) return {};
  if (!candidate.l2)
    return fail(fmt::format("人格候选 {} 需要先运行 L2（self_evolution action=l2, id={}）", candidate.id, candidate.id));
  const auto& l2 = *candidate.l2;
  const float epsilon = static_cast<float>(config.self_evolution.gate.l2_score_epsilon_bps) / 10000.0F;
  const bool passed = l2.passed ? *l2.passed : l2.baseline <= l2.candidate + epsilon;
  if (passed) return {};
  return fail(fmt::format("候选 {} 的 L2 未通过：{}", candidate.id,
                          l2.reason ? *l2.reason : fmt::format("baseline {:.3} / candidate {:.3}", l2.baseline, l2.candidate)));
}

// Saves the applied configuration under the configuration file's lock, after a fresh load shows
// that nobody changed it since the base check.
Result<bool> save_unless_changed(const config::AiConfig& applied, std::string_view base_hash) {
  auto lock = config_store::lock_config_file();
  if (!lock) return fail(fmt::format("保存配置失败: {}", lock.error().message));
  if (self_evolution::config_hash(config_store::current_ai_config()) != base_hash) return false;
  if (auto saved = config_store::save_ai_config_hooked(applied); !saved)
    return fail(fmt::format("保存配置失败: {}", saved.error().message));
  return true;
}

}  // namespace

void record_self_evolution_event(std::string_view event, std::string_view message) {
  (void)self_evolution::append_deviation(self_evolution::interactive_deviation(
      std::string(event), std::nullopt, "self_evolution", std::string(message), now()));
}

Result<void> check_artifact_unchanged(std::string_view component, std::string_view recorded_hash) {
  const std::string hash = ZELT_TRY(artifact_content_hash(component));
  if (hash != recorded_hash) return fail("skill/tool 文件在候选创建后被其他修改；拒绝转正（请重新生成候选）");
  return {};
}

Result<void> apply_description(const Candidate& candidate, const self_evolution::CandidateEdit& edit) {
  if (!edit.target) return fail("skill/tool 描述候选缺少 target");
  const auto kind = parse_artifact_kind(edit.component);
  if (!kind) return fail(fmt::format("未知制品组件: {}", edit.component));
  ZELT_TRY(check_artifact_unchanged(edit.component, candidate.base_artifact_hash.value_or("")));
  if (!edit.new_value.is_string()) return fail("description 编辑的 value 必须是字符串");
  const std::string& text = edit.new_value.get_ref<const std::string&>();
  ZELT_TRY(check_description_text(text));
  json document = ZELT_TRY(load_artifact_file(*kind));
  json* entry = ZELT_TRY(find_artifact_entry(document, *kind, *edit.target));
  (*entry)["description"] = text;
  ZELT_TRY(base::atomic_write_str(artifact_file_path(*kind), record::to_text_pretty(document)));
  if (*kind == ArtifactKind::Tool) {
    if (auto reloaded = tools::reload_custom_tools(); !reloaded) return fail(std::move(reloaded.error()));
  }
  return {};
}

Result<std::string> promote_candidate(Candidate candidate, std::string_view actor) {
  if (candidate.status != CandidateStatus::Candidate)
    return fail(fmt::format("候选 {} 当前状态为 {}，不能转正", candidate.id,
                            self_evolution::candidate_status_name(candidate.status)));
  config::AiConfig config = config_store::current_ai_config();
  const bool description = is_description_candidate(candidate);
  if (description) {
    if (!candidate.base_artifact_hash) return fail(fmt::format("候选 {} 缺少制品基线哈希", candidate.id));
    for (const auto& edit : candidate.edits) ZELT_TRY(check_artifact_unchanged(edit.component, *candidate.base_artifact_hash));
  } else if (self_evolution::config_hash(config) != candidate.base_config_hash) {
    return refuse_conflict(std::move(candidate));
  }
  ZELT_TRY(check_l2_requirement(config, candidate));

  if (!description && config.self_evolution.gate.level != config::GateLevel::L0) {
    auto replay = run_gate_l1(candidate, config, "heldout");
    std::string reason;
    if (!replay) reason = fmt::format("留出集门无法运行: {}", replay.error().message);
    else if (!self_evolution::l1_report_passes(*replay))
      reason = fmt::format("留出集未通过（{}/{} 用例；{}）", replay->cases_failed.size(), replay->cases_total,
                           fmt::join(replay->cases_failed, "; "));
    if (!reason.empty()) {
      const auto failed = ZELT_TRY(self_evolution::mark_gate_failed(std::move(candidate), reason, "heldout", now()));
      return fail(fmt::format("候选 {} 未通过留出集：{}；原配置未变", failed.id, reason));
    }
    candidate.heldout = *replay;
    ZELT_TRY(self_evolution::save_candidate(candidate));
    ZELT_TRY(self_evolution::write_evolution_journal("heldout_passed", candidate,
                                                     json{{"gate", record::to_json(*candidate.heldout)}}, now()));
  }

  if (description) {
    for (const auto& edit : candidate.edits) ZELT_TRY(apply_description(candidate, edit));
  } else {
    config = ZELT_TRY(build_candidate_config(config, candidate));
    const bool saved = ZELT_TRY(save_unless_changed(config, candidate.base_config_hash));
    if (!saved) return refuse_conflict(std::move(candidate));
  }
  candidate.status = CandidateStatus::Promoted;
  ZELT_TRY(self_evolution::save_candidate(candidate));
  ZELT_TRY(self_evolution::write_evolution_journal(
      "promoted", candidate,
      json{{"actor", actor}, {"gate", report_or_null(candidate.gate)}, {"heldout", report_or_null(candidate.heldout)}},
      now()));
  record_self_evolution_event("self_evolution:promoted", fmt::format("候选 {} 已转正（actor={}）", candidate.id, actor));
  return fmt::format("✅ 候选 {} 已转正", candidate.id);
}

Result<std::string> promote_candidate_by_id(std::string_view id) {
  const auto lock = self_evolution::self_evolution_lock();
  Candidate candidate = ZELT_TRY(self_evolution::load_candidate(id));
  return promote_candidate(std::move(candidate), "user");
}

}  // namespace zelt::evolution
