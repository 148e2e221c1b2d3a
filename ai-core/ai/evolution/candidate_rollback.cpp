#include "ai/evolution/candidate_rollback.hpp"

#include <chrono>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/config_store/config_store.hpp"
#include "ai/evolution/candidate_creation.hpp"
#include "ai/evolution/component_edits.hpp"
#include "ai/evolution/description_artifacts.hpp"
#include "ai/self_evolution/evolution_store.hpp"
#include "ai/self_evolution/value_hash.hpp"
#include "ai/session/agent_prompt.hpp"
#include "ai/tools/self_config/value_path.hpp"
#include "base/file_bytes.hpp"
#include "base/file_lock.hpp"
#include "base/record/record.hpp"

namespace zelt::evolution {

namespace {

using nlohmann::json;
using self_evolution::Candidate;
using self_evolution::CandidateKind;
using self_evolution::CandidateStatus;

Result<json> read_snapshot(const Candidate& candidate) {
  const auto path = self_evolution::self_evolution_dir() / candidate.snapshot_path;
  const auto bytes = base::read_file_bytes(path);
  if (!bytes) return fail(fmt::format("读取快照 {} 失败: {}", path.string(), bytes.error().message));
  if (!*bytes) return fail(fmt::format("读取快照 {} 失败: {}", path.string(), os_error(ENOENT).message));
  auto snapshot = record::parse_json(**bytes);
  if (!snapshot) return fail(fmt::format("解析快照失败: {}", snapshot.error().message));
  return snapshot;
}

// Restores the snapshot's state into `config` by kind (description candidates write their files).
Result<void> restore(config::AiConfig& config, const Candidate& candidate, const json& snapshot, bool description) {
  const json old = snapshot.is_object() && snapshot.contains("old") ? snapshot["old"] : json(nullptr);
  switch (candidate.kind) {
    case CandidateKind::Soul:
    case CandidateKind::ResetSoul: {
      auto persona = record::from_json<config::AgentSoulConfig>(old);
      if (!persona) return fail(fmt::format("恢复人格快照失败: {}", persona.error().message));
      config.agent_init.agents[candidate.agent_id] = std::move(*persona);
      return {};
    }
    case CandidateKind::Config: {
      auto set = tools::self_config_set_value(config, candidate.field, old, tools::AllowlistCheck::On);
      if (!set) return fail(std::move(set.error()));
      return {};
    }
    case CandidateKind::MultiEdit:
      break;
  }
  if (description) {
    for (const auto& edit : candidate.edits) {
      if (!edit.target) return fail("制品候选缺少 target");
      ZELT_TRY(revert_description_edit(edit.component, *edit.target, edit.old_value, edit.new_value));
    }
    return {};
  }
  const auto edits = snapshot.is_object() ? snapshot.find("edits") : snapshot.end();
  if (!snapshot.is_object() || edits == snapshot.end() || !edits->is_array()) return fail("多编辑快照缺少 edits");
  for (const auto& edit : *edits) {
    const auto member = [&](const char* key) { return edit.is_object() ? edit.find(key) : edit.end(); };
    const auto field = member("field");
    if (!edit.is_object() || field == edit.end() || !field->is_string()) return fail("多编辑快照缺少 field");
    const auto component = member("component");
    const auto target = member("target");
    const auto edit_old = member("old");
    const json restored = edit_old == edit.end() ? json(nullptr) : *edit_old;
    // A value that did not exist before the edit has nothing to come back to.
    if (restored.is_null()) continue;
    ZELT_TRY(apply_edit_to_config(
        config, component != edit.end() && component->is_string() ? component->get<std::string>() : "config",
        target != edit.end() && target->is_string() ? std::optional<std::string>(target->get<std::string>()) : std::nullopt,
        field->get<std::string>(), restored));
  }
  return {};
}

}  // namespace

bool candidate_unchanged(const config::AiConfig& config, const Candidate& candidate) {
  switch (candidate.kind) {
    case CandidateKind::Config:
      return self_evolution::value_hash(tools::self_config_get_value(config, candidate.field)) == candidate.new_value_hash;
    case CandidateKind::Soul:
      return self_evolution::value_hash(record::to_json(session::agent_prompt_profile(
                 config.agent_init, candidate.agent_id, config.prompt_language))) == candidate.new_value_hash;
    case CandidateKind::ResetSoul:
      return true;
    case CandidateKind::MultiEdit:
      for (const auto& edit : candidate.edits) {
        if (self_evolution::value_hash(current_component_value(config, edit.component, edit.target, edit.field)) !=
            self_evolution::value_hash(edit.new_value))
          return false;
      }
      return true;
  }
  return false;
}

Result<std::string> rollback_candidate(std::string_view id) {
  const auto lock = self_evolution::self_evolution_lock();
  Candidate candidate = ZELT_TRY(self_evolution::load_candidate(id));
  if (candidate.status != CandidateStatus::Promoted)
    return fail(fmt::format("候选 {} 当前状态为 {}，只有已转正的候选可回滚", id,
                            self_evolution::candidate_status_name(candidate.status)));
  const bool description = is_description_candidate(candidate);
  // The configuration is restored from a load taken under its file's lock and saved before the lock
  // goes, so a change another writer makes meanwhile is neither lost nor undone.
  std::optional<base::FileLock> config_lock;
  if (!description) {
    auto locked = config_store::lock_config_file();
    if (!locked) return fail(fmt::format("保存配置失败: {}", locked.error().message));
    config_lock.emplace(std::move(*locked));
  }
  config::AiConfig config = config_store::current_ai_config();
  if (!candidate_unchanged(config, candidate)) return fail("当前配置/人格已被其他修改，拒绝回滚（请人工合并）");
  const json snapshot = ZELT_TRY(read_snapshot(candidate));
  ZELT_TRY(restore(config, candidate, snapshot, description));
  if (!description) {
    if (auto saved = config_store::save_ai_config_hooked(config); !saved)
      return fail(fmt::format("保存配置失败: {}", saved.error().message));
    config_lock.reset();
  }
  candidate.status = CandidateStatus::RolledBack;
  ZELT_TRY(self_evolution::save_candidate(candidate));
  ZELT_TRY(self_evolution::write_evolution_journal("rolled_back", candidate, json{{"actor", "user"}},
                                                   std::chrono::system_clock::now()));
  return fmt::format("✅ 候选 {} 已回滚", candidate.id);
}

}  // namespace zelt::evolution
