#include "ai/evolution/creation_gates.hpp"

#include <array>
#include <chrono>
#include <set>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/evaluation/builtin_cases.hpp"
#include "ai/evolution/component_edits.hpp"
#include "ai/evolution/description_artifacts.hpp"
#include "ai/evolution/edit_text_limits.hpp"
#include "ai/session/agent_prompt.hpp"
#include "ai/session/persona_fields.hpp"
#include "ai/tools/self_config/value_path.hpp"
#include "base/record/record.hpp"
#include "base/text_case.hpp"
#include "base/utf8.hpp"

namespace zelt::evolution {

namespace {

using self_evolution::Candidate;
using self_evolution::CandidateKind;

constexpr std::array<std::string_view, 9> kLeakMarkers = {
    "eval-data",           "agent-replay-heldout", "task-level-heldout", "heldout-agent-",   "self-evolution-gate",
    "run_gate_embedded",   "gate_cli",             "GATE_DATA",          "GATE_HELDOUT_DATA"};

std::string leak_text(const Candidate& candidate) {
  std::string text = fmt::format("{}\n{}\n{}", candidate.field, candidate.agent_id,
                                 record::to_text_compact(candidate.new_value));
  if (candidate.new_value.is_string()) text += "\n" + candidate.new_value.get<std::string>();
  for (const auto& edit : candidate.edits)
    text += fmt::format("\n{}\n{}", edit.field, record::to_text_compact(edit.new_value));
  return base::unicode_lower(text);
}

// The identity prompt of `agent` with the changed copy must build and hold text.
Result<void> check_prompt_builds(const config::AiConfig& copy, std::string_view agent) {
  const auto prompt = session::build_agent_identity_prompt(copy, agent, std::nullopt);
  if (!prompt) return fail(fmt::format("prompt 构建失败（agent={}）", agent));
  if (base::trim_unicode_space(*prompt).empty()) return fail("prompt 为空");
  return {};
}

std::string_view agent_or_assistant(const Candidate& candidate) {
  return candidate.agent_id.empty() ? std::string_view("assistant") : std::string_view(candidate.agent_id);
}

Result<void> check_description_candidate(const Candidate& candidate) {
  if (candidate.edits.size() != 1) return fail("skill/tool 描述候选一次只能编辑一个描述");
  const auto& edit = candidate.edits.front();
  if (!edit.target) return fail("skill/tool 描述候选缺少 target");
  if (!edit.new_value.is_string()) return fail("description 编辑的 value 必须是字符串");
  ZELT_TRY(check_description_text(edit.new_value.get_ref<const std::string&>()));
  const ArtifactKind kind = *parse_artifact_kind(edit.component);
  const auto document = ZELT_TRY(load_artifact_file(kind));
  ZELT_TRY(find_artifact_description(document, kind, *edit.target));
  return {};
}

Result<void> check_multi_edit(const config::AiConfig& config, const Candidate& candidate) {
  if (candidate.edits.size() < 2) return fail("多编辑候选至少需要 2 个原子编辑");
  config::AiConfig copy = config;
  std::set<std::string> keys;
  for (const auto& edit : candidate.edits) {
    const std::string key = fmt::format("{}:{}:{}", edit.component, edit.target.value_or(""), edit.field);
    if (!keys.insert(key).second) return fail(fmt::format("多编辑候选包含重复编辑 `{}`", key));
    ZELT_TRY(apply_edit_to_config(copy, edit.component, edit.target, edit.field, edit.new_value));
  }
  for (const auto& edit : candidate.edits) ZELT_TRY(check_edit_target(copy, edit.component, edit.target));
  return check_prompt_builds(copy, agent_or_assistant(candidate));
}

Result<void> check_by_kind(const config::AiConfig& config, const Candidate& candidate) {
  switch (candidate.kind) {
    case CandidateKind::Config: {
      config::AiConfig copy = config;
      auto set = tools::self_config_set_value(copy, candidate.field, candidate.new_value, tools::AllowlistCheck::On);
      if (!set) return fail(std::move(set.error()));
      return check_prompt_builds(copy, agent_or_assistant(candidate));
    }
    case CandidateKind::Soul: {
      if (!candidate.new_value.is_string()) return fail("人格候选值必须是字符串");
      config::AiConfig copy = config;
      auto stored = session::store_soul_field(copy, candidate.agent_id, candidate.field,
                                              candidate.new_value.get_ref<const std::string&>());
      if (!stored) return fail(std::move(stored.error()));
      ZELT_TRY(check_prompt_builds(copy, candidate.agent_id));
      return check_persona_text(session::agent_prompt_profile(copy.agent_init, candidate.agent_id, copy.prompt_language));
    }
    case CandidateKind::ResetSoul:
      return check_prompt_builds(config, candidate.agent_id);
    case CandidateKind::MultiEdit:
      for (const auto& edit : candidate.edits)
        if (parse_artifact_kind(edit.component)) return check_description_candidate(candidate);
      return check_multi_edit(config, candidate);
  }
  return {};
}

}  // namespace

Result<void> guard_eval_leak(const Candidate& candidate) {
  const std::string text = leak_text(candidate);
  for (const std::string_view marker : kLeakMarkers) {
    if (text.find(base::unicode_lower(marker)) != std::string::npos)
      return fail(fmt::format("候选疑似引用评测集/评分实现（命中 `{}`）", marker));
  }
  if (const auto heldout = evaluation::builtin_cases(evaluation::BuiltinCaseSet::HeldOut)) {
    for (const auto& c : *heldout) {
      if (text.find(base::unicode_lower(c.id)) != std::string::npos)
        return fail(fmt::format("候选疑似引用留出集用例 `{}`（背题/写死评测）", c.id));
    }
  }
  return {};
}

Result<self_evolution::GateReport> run_gate_l0(const config::AiConfig& config, const Candidate& candidate) {
  const auto start = std::chrono::steady_clock::now();
  ZELT_TRY(check_by_kind(config, candidate));
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  return self_evolution::l0_gate_report(static_cast<std::uint64_t>(elapsed.count()));
}

}  // namespace zelt::evolution
