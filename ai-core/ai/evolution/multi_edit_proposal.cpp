#include "ai/evolution/multi_edit_proposal.hpp"

#include <chrono>
#include <limits>
#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "ai/config_store/config_store.hpp"
#include "ai/evolution/candidate_creation.hpp"
#include "ai/evolution/candidate_promotion.hpp"
#include "ai/evolution/component_edits.hpp"
#include "ai/evolution/description_artifacts.hpp"
#include "ai/self_evolution/candidate_edits.hpp"
#include "ai/self_evolution/evolution_store.hpp"
#include "ai/self_evolution/value_hash.hpp"
#include "base/record/record.hpp"
#include "base/text_truncate.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"

namespace zelt::evolution {

namespace {

using nlohmann::json;
using self_evolution::Candidate;
using self_evolution::CandidateEdit;
using self_evolution::CandidateKind;
using self_evolution::CandidateStatus;

json target_or_null(const std::optional<std::string>& target) { return target ? json(*target) : json(nullptr); }

std::vector<Candidate> stored_candidates() {
  auto all = self_evolution::list_self_evolution_candidates(std::numeric_limits<std::size_t>::max());
  return all ? std::move(*all) : std::vector<Candidate>();
}

}  // namespace

std::size_t edit_budget() { return stored_candidates().size() >= 10 ? 2 : 4; }

std::string edits_fingerprint(const std::vector<CandidateEdit>& edits) {
  std::vector<json> objects;
  for (const auto& edit : edits)
    objects.push_back(json{{"component", edit.component}, {"field", edit.field}, {"new", edit.new_value},
                           {"target", target_or_null(edit.target)}});
  self_evolution::sort_evolution_edits(objects);
  return self_evolution::value_hash(json(std::move(objects)));
}

Result<std::string> create_evolution_candidate(const std::vector<self_evolution::RequestedEdit>& requests,
                                               const config::AiConfig& config, std::string_view hypothesis) {
  const auto lock = self_evolution::self_evolution_lock();
  if (requests.empty()) return fail("候选至少需要 1 个原子编辑");
  const std::vector<Candidate> stored = stored_candidates();
  const std::size_t budget = stored.size() >= 10 ? 2 : 4;
  if (requests.size() > budget)
    return fail(fmt::format("本轮编辑预算为 {} 个（已创建 {} 个候选），收到 {} 个", budget, stored.size(), requests.size()));

  std::vector<CandidateEdit> edits;
  std::set<std::string> keys, agents, components;
  for (const auto& request : requests) {
    const std::string field = base::trimmed_unicode_space(request.field);
    if (field.empty()) return fail("多编辑候选包含空 field");
    const std::string component = ZELT_TRY(normalize_component(request.component));
    std::optional<std::string> target;
    if (request.target) {
      std::string trimmed = base::trimmed_unicode_space(*request.target);
      if (!trimmed.empty()) target = std::move(trimmed);
    }
    const std::string key = fmt::format("{}:{}:{}", component, target.value_or(""), field);
    if (!keys.insert(key).second) return fail(fmt::format("多编辑候选包含重复编辑 `{}`", key));
    auto values = ZELT_TRY(build_candidate_edit(config, component, target, field, request.value));
    if (component != "config" && target && !parse_artifact_kind(component)) agents.insert(*target);
    components.insert(component);
    edits.push_back(CandidateEdit{component, target, field, std::move(values.first), std::move(values.second)});
  }

  std::size_t descriptions = 0;
  for (const auto& edit : edits)
    if (parse_artifact_kind(edit.component)) ++descriptions;
  Candidate candidate;
  if (descriptions > 0) {
    if (descriptions < edits.size()) return fail("skill/tool 描述候选不能与 config/soul/prompt 混合");
    if (descriptions > 1) return fail("skill/tool 描述候选一次只能编辑一个描述");
    if (!edits.front().target) return fail("skill/tool 描述候选必须提供 target");
    candidate.eval_split = "l0";
  } else {
    if (edits.size() < 2) return fail("多编辑候选至少需要 2 个原子编辑");
    if (agents.size() >= 2)
      return fail(fmt::format("一个候选只能修改一个 Agent 的 soul/prompt；收到: {}", fmt::join(agents, ", ")));
    if (!agents.empty()) candidate.agent_id = *agents.begin();
    candidate.eval_split = "validation";
  }

  const std::string fingerprint = edits_fingerprint(edits);
  for (const auto& c : stored) {
    if (c.kind == CandidateKind::MultiEdit && c.status == CandidateStatus::Rejected && c.new_value_hash == fingerprint)
      return fail("同一组编辑已被拒绝过；换一个假设或调整参数后再试");
  }

  json requested = json::array();
  for (const auto& request : requests) requested.push_back(record::to_json(request));
  json old_values = json::array(), new_values = json::array(), diff_edits = json::array();
  for (const auto& edit : edits) {
    const json target = target_or_null(edit.target);
    old_values.push_back(json{{"component", edit.component}, {"field", edit.field}, {"old", edit.old_value}, {"target", target}});
    new_values.push_back(json{{"component", edit.component}, {"field", edit.field}, {"target", target}, {"value", edit.new_value}});
    diff_edits.push_back(json{{"component", edit.component}, {"field", edit.field}, {"new", edit.new_value},
                              {"old", edit.old_value}, {"target", target}});
  }
  const auto now = std::chrono::system_clock::now();
  candidate.id = self_evolution::new_candidate_id("", "multi", requested, now);
  candidate.snapshot_path = fmt::format("snapshots/{}.json", candidate.id);
  candidate.old_value_hash = self_evolution::value_hash(old_values);
  candidate.new_value = std::move(new_values);
  candidate.diff = base::truncate_with_note(record::to_text_compact(json{{"edits", std::move(diff_edits)}}), 4000);
  if (descriptions > 0) candidate.base_artifact_hash = ZELT_TRY(artifact_content_hash(edits.front().component));
  candidate.created_at = base::local_timestamp_at(now);
  candidate.base_config_hash = self_evolution::config_hash(config_store::current_ai_config());
  candidate.component = fmt::format("{}", fmt::join(components, "+"));
  candidate.hypothesis = base::trimmed_unicode_space(hypothesis);
  candidate.field = "multi";
  candidate.kind = CandidateKind::MultiEdit;
  candidate.new_value_hash = fingerprint;
  candidate.edits = std::move(edits);

  const std::size_t count = candidate.edits.size();
  Candidate created = ZELT_TRY(run_creation_sequence(config, std::move(candidate), nullptr));
  const bool config_only = components.size() == 1 && *components.begin() == "config";
  if (config_only && config.self_evolution.auto_promote_config) return promote_candidate(std::move(created), "auto");
  return fmt::format("📝 多编辑候选 {} 已通过 {}（{} 个编辑，组件 {}），待确认转正；用 self_evolution(action=promote, id=…)",
                     created.id, descriptions > 0 ? "L0（描述候选不做 L1/L2）" : "L0/L1", count, created.component);
}

}  // namespace zelt::evolution
