#include "ai/evolution/l2_gate.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/config_store/config_store.hpp"
#include "ai/evaluation/builtin_cases.hpp"
#include "ai/evolution/component_edits.hpp"
#include "ai/evolution/description_artifacts.hpp"
#include "ai/provider/chat_message.hpp"
#include "ai/provider/failover.hpp"
#include "ai/provider_error/api_error.hpp"
#include "ai/self_evolution/evolution_store.hpp"
#include "ai/session/agent_prompt.hpp"
#include "ai/session/persona_fields.hpp"
#include "ai/tools/self_config/value_path.hpp"
#include "base/record/record.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"

namespace zelt::evolution {

namespace {

using nlohmann::json;
using self_evolution::Candidate;
using self_evolution::CandidateKind;
using self_evolution::CandidateStatus;

constexpr std::uint32_t kMostSamples = 10;

// One side of the comparison: its configuration and system prompt, and what it scored.
struct Side {
  const char* name;  // "baseline" or "candidate", as the call failure names it
  config::AiConfig config;
  std::string system_prompt;
  std::uint64_t tokens = 0;
  std::uint64_t hits = 0;
  float min_score = 1.0F;
  float max_score = 0.0F;
};

// Asks one case on one side and adds its tokens; the answer's hit, or the call's or the budget's
// error.
Result<bool> ask(const config::ApiProfile& profile, Side& side, const L2SmokeCase& smoke, const Side& other,
                 std::uint64_t budget) {
  const std::vector<provider::ChatMessage> messages = {provider::text_message("user", smoke.prompt)};
  auto reply = provider::complete_with_profile(profile, side.config, side.system_prompt, messages,
                                               provider::ToolUse::Off, nullptr);
  if (!reply) return fail(fmt::format("L2 {} 调用失败: {}", side.name, provider::fmt_api_error(reply.error())));
  side.tokens += reply->usage.total_tokens;
  const std::uint64_t used = side.tokens + other.tokens;
  if (used > budget) return fail(fmt::format("L2 超出 token 预算（已用 {} > {}）", used, budget));
  return answer_has_keywords(reply->content.value_or(""), smoke.keywords);
}

void record_sample(Side& side, std::uint64_t sample_hits, std::size_t cases) {
  const float score = static_cast<float>(sample_hits) / static_cast<float>(cases);
  side.min_score = std::min(side.min_score, score);
  side.max_score = std::max(side.max_score, score);
}

// Whether the candidate's tokens are paid for by its gain: with no gain above the band it may not
// cost more; with one, at most (gain + 5 %) of the baseline tokens more. In 64-bit floats.
bool cost_acceptable(float delta, float band, std::uint64_t baseline_tokens, std::uint64_t candidate_tokens) {
  if (!(delta > band)) return candidate_tokens <= baseline_tokens;
  const double extra = static_cast<double>(candidate_tokens) - static_cast<double>(baseline_tokens);
  return (static_cast<double>(delta) + 0.05) * static_cast<double>(baseline_tokens) >= extra;
}

}  // namespace

std::vector<L2SmokeCase> load_l2_cases(bool english) {
  auto cases = self_evolution::parse_l2_cases(evaluation::builtin_l2_case_text());
  std::vector<L2SmokeCase> loaded;
  if (!cases) return loaded;
  for (auto& c : *cases) {
    if (english) loaded.push_back(L2SmokeCase{std::move(c.id), std::move(c.prompt_en), std::move(c.keywords_en)});
    else loaded.push_back(L2SmokeCase{std::move(c.id), std::move(c.prompt_zh), std::move(c.keywords_zh)});
  }
  return loaded;
}

bool answer_has_keywords(std::string_view answer, const std::vector<std::string>& keywords) {
  const std::string lower = base::to_unicode_lower(answer);
  return std::ranges::all_of(keywords, [&](const std::string& keyword) {
    return lower.find(base::to_unicode_lower(keyword)) != std::string::npos;
  });
}

Result<config::AiConfig> build_candidate_config(const config::AiConfig& config, const Candidate& candidate) {
  config::AiConfig applied = config;
  switch (candidate.kind) {
    case CandidateKind::Config: {
      auto set = tools::self_config_set_value(applied, candidate.field, candidate.new_value, tools::AllowlistCheck::On);
      if (!set) return fail(std::move(set.error()));
      break;
    }
    case CandidateKind::Soul: {
      if (!candidate.new_value.is_string()) return fail("人格候选值必须是字符串");
      auto stored = session::store_soul_field(applied, candidate.agent_id, candidate.field,
                                              candidate.new_value.get_ref<const std::string&>());
      if (!stored) return fail(std::move(stored.error()));
      break;
    }
    case CandidateKind::ResetSoul:
      session::store_builtin_persona(applied.agent_init, candidate.agent_id, applied.prompt_language);
      break;
    case CandidateKind::MultiEdit:
      for (const auto& edit : candidate.edits)
        if (parse_artifact_kind(edit.component)) return fail("skill/tool 描述候选不支持 L2（L0-only + 人工确认）");
      for (const auto& edit : candidate.edits)
        ZELT_TRY(apply_edit_to_config(applied, edit.component, edit.target, edit.field, edit.new_value));
      break;
  }
  return applied;
}

Result<std::string> run_gate_l2(std::string_view id) {
  const auto lock = self_evolution::self_evolution_lock();
  Candidate candidate = ZELT_TRY(self_evolution::load_candidate(id));
  if (candidate.status == CandidateStatus::Rejected || candidate.status == CandidateStatus::RolledBack)
    return fail(fmt::format("候选 {} 当前状态为 {}，不能跑 L2", candidate.id,
                            self_evolution::candidate_status_name(candidate.status)));
  const config::AiConfig config = config_store::current_ai_config();
  const config::GateConfig& gate = config.self_evolution.gate;
  if (gate.l2_token_budget == 0)
    return fail("L2 token 预算未配置（self_evolution.gate.l2_token_budget = 0）；先设预算再跑");
  const auto profile = std::ranges::find(config.api_profiles, config.active_api_id, &config::ApiProfile::id);
  if (profile == config.api_profiles.end()) return fail("没有可用的 API 档案");
  if (base::trim_unicode_space(profile->api_key).empty())
    return fail(fmt::format("API 档案 `{}` 缺少 api_key", profile->name));

  Side baseline{"baseline", config, {}};
  Side trial{"candidate", ZELT_TRY(build_candidate_config(config, candidate)), {}};
  const std::string agent = candidate.agent_id.empty() ? std::string("assistant") : candidate.agent_id;
  for (Side* side : {&baseline, &trial}) {
    auto prompt = session::build_agent_identity_prompt(side->config, agent, std::nullopt);
    if (!prompt) return fail(fmt::format("prompt 构建失败（agent={}）", agent));
    side->system_prompt = std::move(*prompt);
  }
  const std::vector<L2SmokeCase> cases = load_l2_cases(config.prompt_language == config::PromptLanguage::En);
  if (cases.empty()) return fail(fmt::format("L2 用例集为空（{}）", self_evolution::kL2CaseListName));

  const std::uint32_t samples = std::clamp<std::uint32_t>(gate.l2_samples, 1, kMostSamples);
  std::vector<std::string> cases_failed;
  for (std::uint32_t sample = 0; sample < samples; ++sample) {
    std::uint64_t baseline_hits = 0;
    std::uint64_t trial_hits = 0;
    for (const L2SmokeCase& smoke : cases) {
      if (ZELT_TRY(ask(*profile, baseline, smoke, trial, gate.l2_token_budget))) ++baseline_hits;
      if (ZELT_TRY(ask(*profile, trial, smoke, baseline, gate.l2_token_budget))) ++trial_hits;
      else if (std::ranges::find(cases_failed, smoke.id) == cases_failed.end()) cases_failed.push_back(smoke.id);
    }
    baseline.hits += baseline_hits;
    trial.hits += trial_hits;
    record_sample(baseline, baseline_hits, cases.size());
    record_sample(trial, trial_hits, cases.size());
  }

  const auto runs = static_cast<float>(cases.size() * samples);
  self_evolution::L2Report report;
  report.baseline = static_cast<float>(baseline.hits) / runs;
  report.candidate = static_cast<float>(trial.hits) / runs;
  report.samples = samples;
  report.cases = cases.size();
  report.baseline_tokens = baseline.tokens;
  report.candidate_tokens = trial.tokens;
  report.cost_tokens = baseline.tokens + trial.tokens;
  report.cases_failed = std::move(cases_failed);
  report.baseline_min = baseline.min_score;
  report.baseline_max = baseline.max_score;
  report.candidate_min = trial.min_score;
  report.candidate_max = trial.max_score;
  const float epsilon = static_cast<float>(gate.l2_score_epsilon_bps) / 10000.0F;
  report.noise_band = samples >= 2 ? std::max(epsilon, report.baseline_max - report.baseline_min) : epsilon;
  const float delta = report.candidate - report.baseline;
  const bool cost_ok = cost_acceptable(delta, report.noise_band, baseline.tokens, trial.tokens);
  if (report.candidate + report.noise_band >= report.baseline) {
    report.passed = cost_ok;
    if (!cost_ok)
      report.reason = fmt::format("token 成本上升未由分数增益买单（baseline {} / candidate {}，Δscore {:+.3f}）",
                                  baseline.tokens, trial.tokens, delta);
  } else {
    report.passed = false;
    report.reason = fmt::format("分数低于基线 - 噪声带（baseline {:.3f} / candidate {:.3f} / δ {:.3f}）", report.baseline,
                                report.candidate, report.noise_band);
  }
  const auto now = std::chrono::system_clock::now();
  report.ts = base::local_timestamp_at(now);

  candidate.l2 = report;
  candidate.baseline_cost_tokens = report.baseline_tokens;
  candidate.candidate_cost_tokens = report.candidate_tokens;
  candidate.noise_band = report.noise_band;
  ZELT_TRY(self_evolution::save_candidate(candidate));
  const json written = record::to_json(report);
  json detail = json::object();
  for (const char* key : {"baseline", "candidate", "samples", "cases", "baseline_tokens", "candidate_tokens",
                          "noise_band", "reason", "cases_failed"})
    detail[key] = written.at(key);
  detail["cost_ok"] = cost_ok;
  const bool passed = *report.passed;
  ZELT_TRY(self_evolution::write_evolution_journal(passed ? "l2_passed" : "l2_failed", candidate, detail, now));
  return fmt::format("{} L2：baseline {:.3f} / candidate {:.3f} · 噪声带 {:.3f} · {} samples × {} cases · tokens {} / {}",
                     passed ? "✅" : "❌", report.baseline, report.candidate, report.noise_band, samples, cases.size(),
                     baseline.tokens, trial.tokens);
}

Result<std::string> run_gate_l2_by_id(std::string id) { return run_gate_l2(id); }

}  // namespace zelt::evolution
