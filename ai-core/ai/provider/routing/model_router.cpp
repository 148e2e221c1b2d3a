#include "ai/provider/routing/model_router.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include "ai/provider/ledgers/model_prices.hpp"
#include "ai/provider/model_capabilities.hpp"
#include "ai/provider/provider_log.hpp"
#include "ai/provider/text_case.hpp"
#include "base/utf8.hpp"

namespace zelt::provider {
namespace {

using config::AiConfig;
using config::ApiProfile;

constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kLongContextTokens = 24000;

bool is_blank_text(std::string_view text) { return base::is_unicode_blank(text); }

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > kU64Max - b ? kU64Max : a + b; }
std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) { return (a != 0 && b > kU64Max / a) ? kU64Max : a * b; }

// A double rounded half away from zero into 0..max; NaN and negatives give 0.
std::uint64_t round_to_u64(double value) {
  if (!(value > 0)) return 0;
  const double r = std::round(value);
  if (r >= 18446744073709551615.0) return kU64Max;
  return static_cast<std::uint64_t>(r);
}

bool plan_applies(const ApiProfile& p) { return p.plan && p.plan->enabled && p.plan->limit_tokens != 0; }

// The plan's used count at `now`: 0 once its window has run out.
std::uint64_t plan_used(const config::PlanQuota& plan, std::uint64_t now) {
  if (plan.window_hours != 0 && plan.window_started_at != 0) {
    const std::uint64_t end =
        saturating_add(plan.window_started_at, saturating_mul(plan.window_hours, std::uint64_t{3600}));
    if (now >= end) return 0;
  }
  return plan.used_tokens;
}

std::uint64_t plan_remaining(const config::PlanQuota& plan, std::uint64_t now) {
  const std::uint64_t used = plan_used(plan, now);
  return used >= plan.limit_tokens ? 0 : plan.limit_tokens - used;
}

double plan_fraction(const config::PlanQuota& plan, std::uint64_t now) {
  const double f = static_cast<double>(plan_remaining(plan, now)) / static_cast<double>(plan.limit_tokens);
  return std::isnan(f) ? 0.0 : std::min(f, 1.0);
}

TaskKind classify_task(const RouteRequest& request) {
  if (request.est_tokens >= kLongContextTokens) return TaskKind::LongContext;
  const std::string text = unicode_lower(request.text);
  const auto any_of = [&](std::initializer_list<std::string_view> words) {
    return std::any_of(words.begin(), words.end(),
                       [&](std::string_view w) { return text.find(w) != std::string::npos; });
  };
  if (request.project_root && any_of({"代码", "编译", "测试", "实现", "修复", "重构", "函数", "报错", "cargo", "rust",
                                      "refactor", "implement", "fix", "compile", "test", "bug", "function"}))
    return TaskKind::Code;
  if (any_of({"搜索", "调研", "查一下", "资料", "对比", "研究", "search", "research", "look up", "compare", "survey"}))
    return TaskKind::Research;
  return TaskKind::Chat;
}

std::int64_t tag_score(const ApiProfile& p, TaskKind kind) {
  const auto tag = [&](std::string_view w) { return has_route_tag(p, w); };
  std::int64_t s = 0;
  switch (kind) {
    case TaskKind::Chat:
      if (tag("fast")) s += 120;
      if (tag("cheap")) s += 60;
      if (tag("strong")) s -= 30;
      break;
    case TaskKind::Code:
      if (tag("code")) s += 150;
      if (tag("strong")) s += 40;
      break;
    case TaskKind::Research:
      if (tag("strong")) s += 120;
      if (tag("fast")) s += 40;
      break;
    case TaskKind::LongContext:
      if (tag("long")) s += 150;
      if (tag("strong")) s += 40;
      break;
  }
  return s;
}

// Looks `agent` (or `role` first, when given and the role map is not empty) up in the maps of an
// override. A role that is found decides, even when its value is is_blank_text.
std::optional<std::string> override_target(const std::map<std::string, std::string>& roles,
                                           const std::map<std::string, std::string>& agents,
                                           const RouteRequest& request) {
  const auto value_of = [](const std::string& v) -> std::optional<std::string> {
    const std::string_view t = base::trim_unicode_space(v);
    if (t.empty()) return std::nullopt;
    return std::string(t);
  };
  if (request.role && !roles.empty()) {
    if (const auto it = roles.find(*request.role); it != roles.end()) return value_of(it->second);
  }
  if (const auto it = agents.find(request.agent); it != agents.end()) return value_of(it->second);
  return std::nullopt;
}

RouteOutcome manual_outcome(const RouteRequest& request, RouteChoice choice) {
  RouteOutcome out;
  out.decision.kind = "manual";
  out.decision.est_tokens = request.est_tokens;
  out.decision.source = choice.source;
  out.choice = std::move(choice);
  return out;
}

std::string project_root_text(const RouteRequest& request) {
  return request.project_root ? request.project_root->string() : std::string();
}

}  // namespace

std::string_view task_kind_label(TaskKind kind) {
  switch (kind) {
    case TaskKind::Chat: return "chat";
    case TaskKind::Code: return "code";
    case TaskKind::Research: return "research";
    case TaskKind::LongContext: return "long_context";
  }
  return "chat";
}

std::string_view route_source_label(RouteSource source) {
  switch (source) {
    case RouteSource::None: return "none";
    case RouteSource::UserPin: return "user_pin";
    case RouteSource::Project: return "project";
    case RouteSource::Team: return "team";
    case RouteSource::Policy: return "policy";
  }
  return "none";
}

bool is_route_usable(const ApiProfile& p) {
  if (!p.enabled || p.budget_exceeded || is_blank_text(p.base_url) || is_blank_text(p.model)) return false;
  return classify_provider_endpoint(p) == EndpointClass::Local || !is_blank_text(p.api_key);
}

std::uint32_t route_context_window(const ApiProfile& p) {
  if (p.context_window_tokens != 0) return p.context_window_tokens;
  return known_context_window(p).value_or(65536);
}

config::ModelPricing route_price(const AiConfig& config, const ApiProfile& p) {
  if (config.use_auto_pricing) {
    const auto it = std::find_if(config.api_profiles.begin(), config.api_profiles.end(),
                                 [&](const ApiProfile& q) { return q.id == p.id; });
    if (it != config.api_profiles.end() && !it->model.empty()) return model_price_defaults(it->model);
  }
  return config.pricing;
}

std::uint32_t route_output_budget(const AiConfig& config, const ApiProfile& p) {
  if (p.limit_enabled && p.max_tokens_per_turn) return *p.max_tokens_per_turn;
  return config.max_tokens;
}

bool has_route_tag(const ApiProfile& p, std::string_view word) {
  return std::any_of(p.routing_tags.begin(), p.routing_tags.end(),
                     [&](const std::string& tag) { return ascii_lower(tag) == ascii_lower(word); });
}

RouteCandidate profile_route_candidate(const ApiProfile& p, const AiConfig& config, std::uint64_t now,
                                       std::uint64_t est_tokens) {
  RouteCandidate c;
  c.profile_id = p.id;
  c.profile_name = p.name;
  if (plan_applies(p)) {
    const double pct = std::round(plan_fraction(*p.plan, now) * 100.0);
    c.plan_percent = static_cast<std::uint8_t>(std::clamp(pct, 0.0, 255.0));
  }
  const double price = route_price(config, p).input_per_1m;
  c.cost_milli = round_to_u64(static_cast<double>(est_tokens) / 1000.0 * price);
  c.context_window = route_context_window(p);
  return c;
}

std::optional<RouteTarget> override_route_target(const std::vector<ApiProfile>& profiles, std::string_view profile_id,
                                                 RouteSource source, std::string_view reason) {
  const auto it =
      std::find_if(profiles.begin(), profiles.end(), [&](const ApiProfile& p) { return p.id == profile_id; });
  if (it == profiles.end() || !is_route_usable(*it)) return std::nullopt;
  return RouteTarget{it->id, it->name, std::string(reason), source};
}

RouteOutcome route_message(const AiConfig& config, const RouteRequest& request) {
  return route_message(config, request, health_clock_now(), provider_health_table());
}

RouteOutcome route_message(const AiConfig& config, const RouteRequest& request, std::uint64_t now,
                           const ProviderHealthTable& health) {
  const auto& routing = config.task.model_routing;

  // 1. The project's override file.
  if (routing.allow_project_overrides && request.project_root) {
    if (const auto overrides = load_project_model_overrides(*request.project_root)) {
      if (const auto target = override_target(overrides->roles, overrides->agents, request)) {
        if (auto choice = override_route_target(config.api_profiles, *target, RouteSource::Project, "project override"))
          return manual_outcome(request, std::move(*choice));
        provider_warn(kLogRoute, fmt::format("项目覆盖的档案 `{}` 不可用，继续下一来源（agent={} project={}）", *target,
                                             request.agent, project_root_text(request)));
      }
    }
  }

  // 2. The team's bindings.
  if (routing.allow_team_overrides && request.team) {
    const auto team = routing.team_bindings.find(*request.team);
    if (team != routing.team_bindings.end() && !team->second.empty()) {
      // One map holds roles and agents alike; a role that is found decides.
      std::optional<std::string> target;
      const auto value_of = [](const std::string& v) -> std::optional<std::string> {
        const std::string_view t = base::trim_unicode_space(v);
        return t.empty() ? std::nullopt : std::optional<std::string>(std::string(t));
      };
      const auto role = request.role ? team->second.find(*request.role) : team->second.end();
      if (role != team->second.end()) {
        target = value_of(role->second);
      } else if (const auto agent = team->second.find(request.agent); agent != team->second.end()) {
        target = value_of(agent->second);
      }
      if (target) {
        if (auto choice = override_route_target(config.api_profiles, *target, RouteSource::Team, "team override"))
          return manual_outcome(request, std::move(*choice));
        provider_warn(kLogRoute, fmt::format("团队覆盖的档案 `{}` 不可用，继续下一来源（agent={} team={}）", *target,
                                             request.agent, *request.team));
      }
    }
  }

  // 3. Routing off.
  if (!routing.enabled) return RouteOutcome{};

  // 4-5. Kind and need.
  const TaskKind kind = classify_task(request);
  const std::uint64_t need = saturating_mul(request.est_tokens, 6) / 5;

  // 6-7. Candidates, filters and scores.
  struct Scored {
    std::size_t index;
    std::int64_t score;
    std::uint32_t priority;
  };
  std::vector<RouteCandidate> candidates;
  std::vector<Scored> scored;
  for (const ApiProfile& p : config.api_profiles) {
    RouteCandidate c = profile_route_candidate(p, config, now, request.est_tokens);
    const auto price = route_price(config, p);
    if (!p.routing_eligible) {
      c.skipped = "not routing-eligible";
    } else if (!is_route_usable(p)) {
      c.skipped = "disabled or unavailable";
    } else if (const Cooldown cd = health.cooldown_remaining(p.id, now); cd.cooling) {
      c.cooling_secs = cd.seconds_left;
      c.skipped = "provider cooling down";
    } else if (need > c.context_window) {
      c.skipped = "context window too small";
    } else if (request.has_images && !has_route_tag(p, "vision")) {
      c.skipped = "vision tag missing";
    } else if (plan_applies(p) && plan_used(*p.plan, now) >= p.plan->limit_tokens) {
      provider_info(kLogRoute, fmt::format("skip `{}`: plan window quota exhausted", p.id));
      c.skipped = "plan quota exhausted";
    } else if (p.max_cost_per_turn_usd > 0 &&
               static_cast<double>(route_output_budget(config, p)) / 1000000.0 * price.output_per_1m +
                       static_cast<double>(request.est_tokens) / 1000000.0 * price.input_per_1m >
                   p.max_cost_per_turn_usd) {
      c.skipped = "per-turn cost cap";
    } else {
      std::int64_t score = tag_score(p, kind);
      if (plan_applies(p)) score += static_cast<std::int64_t>(std::round(plan_fraction(*p.plan, now) * 120.0));
      score += static_cast<std::int64_t>(std::min<std::uint32_t>(c.context_window, 1000000) / 100000);
      score -= static_cast<std::int64_t>(std::min<std::uint32_t>(p.priority, 1000));
      score -= static_cast<std::int64_t>(std::min<std::uint64_t>(c.cost_milli, 80));
      c.score = score;
      scored.push_back({candidates.size(), score, p.priority});
    }
    candidates.push_back(std::move(c));
  }

  // 8. The choice.
  RouteOutcome out;
  if (!scored.empty()) {
    const auto best = std::min_element(scored.begin(), scored.end(), [&](const Scored& a, const Scored& b) {
      if (a.score != b.score) return a.score > b.score;
      if (a.priority != b.priority) return a.priority < b.priority;
      return candidates[a.index].profile_id < candidates[b.index].profile_id;
    });
    RouteCandidate& chosen = candidates[best->index];
    chosen.chosen = true;
    std::string reason = fmt::format("task={}", task_kind_label(kind));
    if (request.has_images) reason += ",images";
    out.choice = RouteChoice{chosen.profile_id, chosen.profile_name, std::move(reason), RouteSource::Policy};
  }

  // 9. Display order.
  const auto group = [](const RouteCandidate& c) { return c.chosen ? 0 : c.score ? 1 : 2; };
  std::stable_sort(candidates.begin(), candidates.end(), [&](const RouteCandidate& a, const RouteCandidate& b) {
    if (group(a) != group(b)) return group(a) < group(b);
    if (a.score && b.score && *a.score != *b.score) return *a.score > *b.score;
    return a.profile_id < b.profile_id;
  });

  // 10. The decision.
  out.decision.kind = std::string(task_kind_label(kind));
  out.decision.candidates = std::move(candidates);
  out.decision.est_tokens = request.est_tokens;
  out.decision.need_tokens = need;
  out.decision.source = out.choice ? RouteSource::Policy : RouteSource::None;
  if (!out.choice) {
    const auto eligible = std::count_if(config.api_profiles.begin(), config.api_profiles.end(),
                                        [](const ApiProfile& p) { return p.routing_eligible; });
    provider_info(kLogRoute, fmt::format("路由无候选：kind={} est_tokens={} images={} eligible={}",
                                         task_kind_label(kind), request.est_tokens, request.has_images, eligible));
  }
  return out;
}

std::optional<RouteDecision> pinned_route_decision(const AiConfig& config, std::string_view profile_id,
                                                   RouteSource source, std::uint64_t est_tokens) {
  const auto it = std::find_if(config.api_profiles.begin(), config.api_profiles.end(),
                               [&](const ApiProfile& p) { return p.id == profile_id; });
  if (it == config.api_profiles.end()) return std::nullopt;
  RouteDecision d;
  d.kind = "manual";
  RouteCandidate c = profile_route_candidate(*it, config, health_clock_now(), est_tokens);
  c.chosen = true;
  d.candidates.push_back(std::move(c));
  d.est_tokens = est_tokens;
  d.need_tokens = 0;
  d.source = source;
  return d;
}

std::string format_route_decision(const RouteDecision& d) {
  std::string out = fmt::format("kind={} est={} need={} chosen={}", d.kind.empty() ? "-" : d.kind, d.est_tokens,
                                d.need_tokens, route_source_label(d.source));
  for (const RouteCandidate& c : d.candidates) {
    const char* mark = c.chosen ? "✓" : c.score ? "·" : "✗";
    out += fmt::format("\n{} {} ({})", mark, c.profile_name, c.profile_id);
    if (c.score) out += fmt::format(" score={}", *c.score);
    if (c.plan_percent) out += fmt::format(" plan={}%", static_cast<unsigned>(*c.plan_percent));
    if (c.cost_milli != 0) out += fmt::format(" cost~${:.4f}", static_cast<double>(c.cost_milli) / 1000.0);
    out += fmt::format(" ctx={}", c.context_window);
    if (c.cooling_secs) out += fmt::format(" cooling={}s", *c.cooling_secs);
    if (c.skipped) out += fmt::format(" skipped={}", *c.skipped);
  }
  return out;
}

std::optional<ProjectModelOverrides> load_project_model_overrides(const std::filesystem::path& project_root) {
  const auto path = project_root / ".zelt-agent" / "models.json";
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return std::nullopt;
  const std::string text = buffer.str();
  if (!base::is_valid_utf8(text)) return std::nullopt;
  auto overrides = record::from_text<ProjectModelOverrides>(text);
  if (!overrides) {
    provider_warn(kLogRoute,
                  fmt::format("项目模型覆盖解析失败（按无覆盖处理）{}: {}", path.string(), overrides.error().message));
    return std::nullopt;
  }
  return std::move(*overrides);
}

}  // namespace zelt::provider
