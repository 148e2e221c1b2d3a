// The model router: for one message (or one delegated task) it decides which API profile should
// answer. It consults, in this order, the project's override file `.zelt-agent/models.json`, the
// team bindings of the routing settings, and a policy that classifies the message (chat, code,
// research, long context), filters the routing-eligible profiles and scores the rest by their
// tags, context window, priority, cost and remaining plan quota.
//
// The router only decides: it returns a `RouteDecision` that records what it saw (printed as a
// trace by `format_route_decision`) and, when it settled on a profile, a `RouteChoice`. Applying
// the choice is the caller's business. It keeps no state; it reads the configuration snapshot it
// is given, the provider health breaker and the override file at call time. Never fails: every
// problem degrades to no override or no choice. Any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/config/ai_config.hpp"
#include "ai/provider/failover/provider_health.hpp"
#include "base/record/record.hpp"

namespace zelt::provider {

inline constexpr std::string_view kLogRoute = "ai.route";
inline constexpr std::string_view kLogRouteTrace = "ai.route.trace";

enum class TaskKind { Chat, Code, Research, LongContext };
// "chat", "code", "research", "long_context".
std::string_view task_kind_label(TaskKind kind);

enum class RouteSource { None, UserPin, Project, Team, Policy };
// "none", "user_pin", "project", "team", "policy".
std::string_view route_source_label(RouteSource source);

// What the caller knows of the message.
struct RouteRequest {
  std::string agent;
  std::string text;
  std::optional<std::string> team;
  std::optional<std::string> role;
  std::optional<std::filesystem::path> project_root;
  // The caller's estimate of the request's prompt tokens.
  std::uint64_t est_tokens = 0;
  bool has_images = false;
};

// One profile as the router saw it.
struct RouteCandidate {
  // Present only when the profile passed every filter.
  std::optional<std::int64_t> score;
  // Remaining cooldown, present only when that is why the profile was skipped.
  std::optional<std::uint64_t> cooling_secs;
  std::string profile_id;
  std::string profile_name;
  // One of the fixed skip reasons ("not routing-eligible", "disabled or unavailable", ...).
  std::optional<std::string> skipped;
  // Estimated input cost of the request in thousandths of a US dollar.
  std::uint64_t cost_milli = 0;
  std::uint32_t context_window = 0;
  // Remaining plan quota in percent; absent when the profile has no plan in force.
  std::optional<std::uint8_t> plan_percent;
  bool chosen = false;
  bool operator==(const RouteCandidate&) const = default;
};

struct RouteDecision {
  // A task kind's label, "manual" for overrides and pins, empty when routing is off.
  std::string kind;
  std::vector<RouteCandidate> candidates;
  std::uint64_t est_tokens = 0;
  // The context window a profile must offer.
  std::uint64_t need_tokens = 0;
  RouteSource source = RouteSource::None;
  bool operator==(const RouteDecision&) const = default;
};

struct RouteChoice {
  std::string profile_id;
  std::string profile_name;
  std::string reason;
  RouteSource source = RouteSource::None;
  bool operator==(const RouteChoice&) const = default;
};
// The configuration's name for an override's choice.
using RouteTarget = RouteChoice;

struct RouteOutcome {
  RouteDecision decision;
  std::optional<RouteChoice> choice;
};

// The project's `models.json`: agent id or role name to API profile id. Both keys optional.
struct ProjectModelOverrides {
  std::map<std::string, std::string> agents;
  std::map<std::string, std::string> roles;
  bool operator==(const ProjectModelOverrides&) const = default;
};

constexpr auto record_fields(record::of<ProjectModelOverrides>) {
  using R = ProjectModelOverrides;
  return record::describe<R>("ProjectModelOverrides", record::defaults, record::field("agents", &R::agents),
                             record::field("roles", &R::roles));
}

// --- The figures of one profile, shared with the per-turn routing. ---

// Enabled, within budget, `base_url` and `model` not blank, and a key that is not blank unless the
// endpoint is a local model server.
bool is_route_usable(const config::ApiProfile& profile);
// `context_window_tokens`, else the known window of the model, else 65536.
std::uint32_t route_context_window(const config::ApiProfile& profile);
// With automatic pricing the built-in prices of the model of the configuration's first profile
// with this id (when that model is not empty); otherwise the configured prices.
config::ModelPricing route_price(const config::AiConfig& config, const config::ApiProfile& profile);
// The per-turn limit when the profile's limit is in force, else the configuration's `max_tokens`.
std::uint32_t route_output_budget(const config::AiConfig& config, const config::ApiProfile& profile);
// A tag equals the word ignoring ASCII case (the tag is not trimmed).
bool has_route_tag(const config::ApiProfile& profile, std::string_view word);

// The profile's id, name, remaining plan percentage, context window and estimated input cost of
// `est_tokens` at `now` (Unix seconds); everything else empty.
RouteCandidate profile_route_candidate(const config::ApiProfile& profile, const config::AiConfig& config,
                                       std::uint64_t now, std::uint64_t est_tokens);

// The first profile with this id when it is usable: its id and name with the given reason and
// source. None when there is no such profile or it is not usable.
std::optional<RouteTarget> override_route_target(const std::vector<config::ApiProfile>& profiles,
                                                 std::string_view profile_id, RouteSource source,
                                                 std::string_view reason);

// --- The router. ---

// Routes one message at `now` (Unix seconds), asking `health` about cooldowns.
RouteOutcome route_message(const config::AiConfig& config, const RouteRequest& request, std::uint64_t now,
                           const ProviderHealthTable& health);
// At the current time with the process-wide health table.
RouteOutcome route_message(const config::AiConfig& config, const RouteRequest& request);

// The decision for a profile the user pinned (or another fixed source): kind "manual", the one
// candidate marked chosen, need 0. None when no profile has exactly this id; usability is not
// tested.
std::optional<RouteDecision> pinned_route_decision(const config::AiConfig& config, std::string_view profile_id,
                                                   RouteSource source, std::uint64_t est_tokens);

// "kind=… est=… need=… chosen=…" and one line per candidate, without a trailing line break.
std::string format_route_decision(const RouteDecision& decision);

// `models.json` in the folder ".zelt-agent" of `project_root`, read afresh. None when it cannot
// be read (silently) or does not parse (with a WARN line under "ai.route").
std::optional<ProjectModelOverrides> load_project_model_overrides(const std::filesystem::path& project_root);

}  // namespace zelt::provider
