#include "ai/provider/routing/turn_routing.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "ai/provider/provider_log.hpp"
#include "ai/provider/text_case.hpp"
#include "ai/provider/token_estimate.hpp"
#include "base/utf8.hpp"

namespace zelt::provider {
namespace {

using config::AiConfig;
using config::ApiProfile;
using config::Effort;

constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > kU64Max - b ? kU64Max : a + b; }

const ApiProfile* find_profile(const AiConfig& config, std::string_view id) {
  const auto it = std::find_if(config.api_profiles.begin(), config.api_profiles.end(),
                               [&](const ApiProfile& p) { return p.id == id; });
  return it == config.api_profiles.end() ? nullptr : &*it;
}

config::ReasoningEffort reasoning_effort_of(Effort e) {
  switch (e) {
    case Effort::Low: return config::ReasoningEffort::Low;
    case Effort::Medium: return config::ReasoningEffort::Medium;
    case Effort::High: return config::ReasoningEffort::High;
  }
  return config::ReasoningEffort::High;
}

bool any_routing_step(const AiConfig& config) {
  const auto& r = config.task.model_routing;
  return r.enabled || r.allow_project_overrides || r.allow_team_overrides;
}

}  // namespace

std::string_view effort_name(Effort effort) {
  switch (effort) {
    case Effort::Low: return "low";
    case Effort::Medium: return "medium";
    case Effort::High: return "high";
  }
  return "high";
}

bool should_apply_route_choice(const AiConfig& config, const RouteChoice& choice) {
  return choice.source != RouteSource::Policy || config.task.model_routing.mode == config::ModelRoutingMode::Auto;
}

int profile_strength(const ApiProfile& profile) {
  int strength = 0;
  for (const std::string& tag : profile.routing_tags) {
    const std::string t = ascii_lower(base::trim_unicode_space(tag));
    if (t == "strong") return 2;
    if (t == "large") strength = 1;
  }
  return strength;
}

bool exceeds_turn_cost_cap(const AiConfig& config, const ApiProfile& profile, std::uint64_t tokens) {
  if (!(profile.max_cost_per_turn_usd > 0)) return false;
  const auto price = route_price(config, profile);
  const double cost = static_cast<double>(tokens) / 1000000.0 * price.input_per_1m +
                      static_cast<double>(route_output_budget(config, profile)) / 1000000.0 * price.output_per_1m;
  return profile.max_cost_per_turn_usd < cost;
}

const ApiProfile* find_stronger_profile(const AiConfig& config, std::optional<std::string_view> current_profile,
                                        std::uint64_t needed_tokens) {
  if (config.api_profiles.empty()) return nullptr;
  const ApiProfile* current = current_profile ? find_profile(config, *current_profile) : nullptr;
  if (!current) current = find_profile(config, config.active_api_id);
  const int current_strength = current ? profile_strength(*current) : 0;

  const ApiProfile* best = nullptr;
  for (const ApiProfile& p : config.api_profiles) {
    if (!is_route_usable(p) || !p.routing_eligible) continue;
    if (current && p.id == current->id) continue;
    if (needed_tokens != 0 && route_context_window(p) < needed_tokens) continue;
    if (exceeds_turn_cost_cap(config, p, needed_tokens)) continue;
    const int strength = profile_strength(p);
    if (strength <= current_strength) continue;
    // Later profiles win ties of strength and priority.
    if (!best || strength > profile_strength(*best) ||
        (strength == profile_strength(*best) && p.priority <= best->priority))
      best = &p;
  }
  return best;
}

std::optional<std::string> route_delegation_model(const AiConfig& config, const DelegatedTask& task,
                                                  const MessageTokenEstimate& estimate_tokens) {
  if (!any_routing_step(config)) return std::nullopt;
  const std::uint64_t messages = estimate_tokens ? estimate_tokens(task.messages) : 0;
  RouteRequest request;
  request.agent = task.agent;
  request.text = task.text;
  request.team = task.team;
  request.role = task.role;
  if (config.project_root) request.project_root = *config.project_root;
  request.est_tokens = saturating_add(saturating_add(messages, estimate_text_tokens(task.text)), 4000);
  request.has_images = false;
  const RouteOutcome outcome = route_message(config, request);
  provider_info(kLogRouteTrace,
                fmt::format("delegation agent={}\n{}", task.agent, format_route_decision(outcome.decision)));
  if (!outcome.choice) return std::nullopt;
  const bool apply = should_apply_route_choice(config, *outcome.choice);
  provider_info(kLogRoute, fmt::format("delegation agent={} profile={} source={} reason={} apply={}", task.agent,
                                       outcome.choice->profile_id, route_source_label(outcome.choice->source),
                                       outcome.choice->reason, apply));
  if (!apply) return std::nullopt;
  return outcome.choice->profile_id;
}

bool route_turn_message(TurnRoutingState& state, const AiConfig& config, const RouteRequest& request) {
  state.message_route.reset();
  if (!any_routing_step(config)) return false;
  const auto& routing = config.task.model_routing;
  RouteOutcome outcome;
  const ApiProfile* pinned = state.pinned_profile ? find_profile(config, *state.pinned_profile) : nullptr;
  if (pinned && is_route_usable(*pinned)) {
    if (auto decision = pinned_route_decision(config, pinned->id, RouteSource::UserPin, request.est_tokens))
      outcome.decision = std::move(*decision);
    outcome.choice = RouteChoice{pinned->id, pinned->name, "user pinned", RouteSource::UserPin};
  } else {
    outcome = route_message(config, request);
  }
  const std::string_view mode = routing.mode == config::ModelRoutingMode::Auto ? "auto" : "suggest";
  if (outcome.choice) {
    const bool apply = should_apply_route_choice(config, *outcome.choice);
    if (apply) state.routed_profile = outcome.choice->profile_id;
    provider_info(kLogRoute, fmt::format("agent={} profile={} source={} reason={} apply={} mode={} est_tokens={}",
                                         request.agent, outcome.choice->profile_id,
                                         route_source_label(outcome.choice->source), outcome.choice->reason, apply,
                                         mode, request.est_tokens));
  } else if (routing.enabled) {
    provider_info(kLogRoute, fmt::format("no route: agent={} team={} project={} est_tokens={} mode={}", request.agent,
                                         request.team.value_or(""),
                                         request.project_root ? request.project_root->string() : std::string(),
                                         request.est_tokens, mode));
  }
  provider_info(kLogRouteTrace, format_route_decision(outcome.decision));
  state.message_route = MessageRoute{std::move(outcome), request.text, request.est_tokens};
  return true;
}

std::optional<std::string> route_model_for_turn(TurnRoutingState& state, AiConfig& session_config,
                                                std::uint64_t history_tokens, std::string_view reason) {
  const auto& routing = session_config.task.model_routing;
  if (!routing.enabled || routing.mode != config::ModelRoutingMode::Auto || state.pinned_profile ||
      state.escalation_turn == state.turn_seq)
    return std::nullopt;

  std::optional<std::string> current = state.routed_profile;
  if (!current) {
    if (const ApiProfile* active = find_profile(session_config, session_config.active_api_id)) current = active->id;
  }
  const std::uint64_t needed = saturating_add(history_tokens, std::min<std::uint64_t>(session_config.max_tokens, 8192));
  const ApiProfile* stronger =
      find_stronger_profile(session_config, current ? std::optional<std::string_view>(*current) : std::nullopt, needed);
  const Effort fallback = routing.effort_fallback;
  const bool may_raise_effort = !state.effort_level || *state.effort_level < fallback;
  if (!stronger && !may_raise_effort) return std::nullopt;

  state.escalation_turn = state.turn_seq;
  EscalationRecord record;
  record.from_profile = current;
  record.reason = std::string(reason);
  if (state.effort_level) record.from_effort = std::string(effort_name(*state.effort_level));
  std::string note;
  if (stronger) {
    state.routed_profile = stronger->id;
    note = fmt::format("模型 {}（{}）", stronger->name, stronger->id);
    record.to_profile = stronger->id;
    provider_info(kLogRoute,
                  fmt::format("escalation: {} → {} reason={}", current.value_or("default"), stronger->id, reason));
  } else {
    session_config.reasoning_effort = reasoning_effort_of(fallback);
    state.effort_level = fallback;
    note = fmt::format("推理强度 {}", effort_name(fallback));
    record.to_effort = std::string(effort_name(fallback));
    provider_info(kLogRoute, fmt::format("escalation effort → {} reason={}", effort_name(fallback), reason));
  }
  state.last_escalation = record;
  state.escalation_history.push_back(std::move(record));
  if (state.escalation_history.size() > kEscalationHistoryLimit)
    state.escalation_history.erase(state.escalation_history.begin());
  return note;
}

}  // namespace zelt::provider
