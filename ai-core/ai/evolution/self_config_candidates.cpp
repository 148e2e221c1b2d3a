#include "ai/evolution/self_config_candidates.hpp"

#include <fmt/format.h>

#include "ai/evolution/candidate_creation.hpp"
#include "ai/evolution/candidate_promotion.hpp"
#include "ai/self_evolution/evolution_store.hpp"
#include "ai/self_evolution/value_hash.hpp"
#include "ai/session/agent_prompt.hpp"
#include "ai/session/persona_fields.hpp"
#include "ai/tools/self_config/value_path.hpp"
#include "base/record/record.hpp"

namespace zelt::evolution {

namespace {

using nlohmann::json;
using self_evolution::CandidateKind;

bool promotes_persona(const config::AiConfig& config) {
  return config.self_evolution.auto_promote_soul && !config.self_evolution.gate.require_l2_for_soul;
}

std::string_view l2_suffix(const config::AiConfig& config) {
  return config.self_evolution.gate.require_l2_for_soul ? std::string_view("；按配置需先运行 L2（action=l2）")
                                                        : std::string_view();
}

}  // namespace

Result<std::string> config_path_candidate(const config::AiConfig& config, std::string_view path, const json& value) {
  const auto lock = self_evolution::self_evolution_lock();
  auto change = tools::preview_config_set(config, path, value);
  if (!change) return fail(std::move(change.error()));
  SingleChange single{"", CandidateKind::Config, std::string(path), change->new_value, change->old_value,
                      self_evolution::value_hash(change->old_value), self_evolution::value_hash(change->new_value)};
  auto candidate = ZELT_TRY(create_single_candidate(config, single));
  if (config.self_evolution.auto_promote_config) return promote_candidate(std::move(candidate), "auto");
  return fmt::format("📝 候选 {} 已通过 L0，待确认转正（路径 {}）；用 self_evolution(action=promote, id=…)", candidate.id,
                     path);
}

Result<std::string> soul_field_candidate(const config::AiConfig& config, std::string_view agent_id,
                                         std::string_view field, std::string_view value) {
  const auto lock = self_evolution::self_evolution_lock();
  auto personas = session::set_soul_field(config, agent_id, field, value);
  if (!personas) return fail(std::move(personas.error()));
  const json old_record = record::to_json(personas->first);
  const json new_record = record::to_json(personas->second);
  SingleChange single{std::string(agent_id), CandidateKind::Soul, std::string(field), json(std::string(value)),
                      old_record, self_evolution::value_hash(old_record), self_evolution::value_hash(new_record)};
  auto candidate = ZELT_TRY(create_single_candidate(config, single));
  if (promotes_persona(config)) return promote_candidate(std::move(candidate), "auto");
  return fmt::format("📝 候选 {} 已通过 L0{}，待确认转正（Agent '{}' 的 {}）；用 self_evolution(action=promote, id=…)",
                     candidate.id, l2_suffix(config), agent_id, field);
}

Result<std::string> reset_soul_candidate(const config::AiConfig& config, std::string_view agent_id) {
  const auto lock = self_evolution::self_evolution_lock();
  const json old_record =
      record::to_json(session::agent_prompt_profile(config.agent_init, agent_id, config.prompt_language));
  SingleChange single{std::string(agent_id), CandidateKind::ResetSoul, "soul", nullptr, old_record,
                      self_evolution::value_hash(old_record), self_evolution::value_hash(nullptr)};
  auto candidate = ZELT_TRY(create_single_candidate(config, single));
  if (promotes_persona(config)) return promote_candidate(std::move(candidate), "auto");
  return fmt::format("📝 候选 {} 已通过 L0{}，待确认转正（重置 Agent '{}' 人格）；用 self_evolution(action=promote, id=…)",
                     candidate.id, l2_suffix(config), agent_id);
}

}  // namespace zelt::evolution
