// One model endpoint of the configuration (an element of `api_profiles`): its address, key and
// model, whether it is in use, its place in the switching order, its token and cost limits, its
// routing eligibility and tags, the provider it belongs to, and an optional plan quota with an
// optional synchronisation source.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/config/effort.hpp"
#include "base/record/record.hpp"

namespace zelt::config {

// Where the figures of a plan quota are synchronised from. Every key defaults.
struct PlanQuotaSync {
  bool enabled = false;
  std::string url;
  std::uint64_t interval_secs = 0;
  // Seconds since 1970-01-01 UTC; 0 when never synchronised.
  std::uint64_t last_synced_at = 0;

  bool operator==(const PlanQuotaSync&) const = default;
};

constexpr auto record_fields(record::of<PlanQuotaSync>) {
  using R = PlanQuotaSync;
  using record::field;
  return record::describe<R>("PlanQuotaSync", record::defaults, field("enabled", &R::enabled), field("url", &R::url),
                             field("interval_secs", &R::interval_secs), field("last_synced_at", &R::last_synced_at));
}
ZELT_RECORD_CODEC_DECLARE(PlanQuotaSync);

// A token quota counted in rolling windows. Every key defaults; `sync` given as null is absent.
struct PlanQuota {
  bool enabled = false;
  // The token limit of one window.
  std::uint64_t limit_tokens = 0;
  // Tokens counted in the current window.
  std::uint64_t used_tokens = 0;
  // Length of a window; 0 for no rolling window.
  std::uint32_t window_hours = 0;
  // Seconds since 1970-01-01 UTC; 0 when no window has started.
  std::uint64_t window_started_at = 0;
  double multiplier = 1.0;
  std::optional<PlanQuotaSync> sync;

  bool operator==(const PlanQuota&) const = default;
};

constexpr auto record_fields(record::of<PlanQuota>) {
  using R = PlanQuota;
  using record::field;
  return record::describe<R>("PlanQuota", record::defaults, field("enabled", &R::enabled),
                             field("limit_tokens", &R::limit_tokens), field("used_tokens", &R::used_tokens),
                             field("window_hours", &R::window_hours), field("window_started_at", &R::window_started_at),
                             field("multiplier", &R::multiplier), field("sync", &R::sync));
}
ZELT_RECORD_CODEC_DECLARE(PlanQuota);

// `id`, `name`, `base_url`, `api_key`, `model`, `enabled` and `priority` are required; every
// other key defaults, an optional one (also given as null) to absent. In the array form the
// elements up to `priority` must be present; a short array's error counts the position of the
// first missing required field, so six elements report 7 (the optional `cache_enabled` stands
// before `priority`).
//
// The member initialisers are those of a profile made by new_api_profile(). `api_key` is a secret
// (settings_secret_fields.hpp) kept as the text the file holds. Writing leaves out
// `cache_enabled`, `effort`, `provider_id` and `plan` when absent and `routing_tags` when empty;
// an absent `max_tokens_per_turn` or `token_budget` is written as null.
struct ApiProfile {
  std::string id;
  // Display name.
  std::string name;
  std::string base_url;
  std::string api_key;
  // The model name sent with requests.
  std::string model;
  bool enabled = true;
  std::optional<bool> cache_enabled;
  // The place in the switching order; 0 is filled from the list position by
  // normalize_api_profiles().
  std::uint32_t priority = 0;
  // Marks a Gemini endpoint.
  bool gemini_mode = false;
  std::optional<std::uint32_t> max_tokens_per_turn;
  // The token budget is in force.
  bool limit_enabled = false;
  std::uint64_t total_tokens_used = 0;
  std::optional<std::uint64_t> token_budget;
  bool budget_exceeded = false;
  std::uint32_t context_window_tokens = 0;
  std::optional<Effort> effort;
  // A cost limit for one turn, in US dollars.
  double max_cost_per_turn_usd = 0.0;
  // The model router may pick this profile.
  bool routing_eligible = false;
  std::vector<std::string> routing_tags;
  // The `id` of the ApiProvider this profile belongs to.
  std::optional<std::string> provider_id;
  std::optional<PlanQuota> plan;

  bool operator==(const ApiProfile&) const = default;
};

constexpr auto record_fields(record::of<ApiProfile>) {
  using R = ApiProfile;
  using record::default_value;
  using record::field;
  using record::skip_if_empty;
  using record::skip_if_none;
  return record::describe<R>(
      "ApiProfile", field("id", &R::id), field("name", &R::name), field("base_url", &R::base_url),
      field("api_key", &R::api_key), field("model", &R::model), field("enabled", &R::enabled),
      field("cache_enabled", &R::cache_enabled, default_value, skip_if_none), field("priority", &R::priority),
      field("gemini_mode", &R::gemini_mode, default_value),
      field("max_tokens_per_turn", &R::max_tokens_per_turn, default_value),
      field("limit_enabled", &R::limit_enabled, default_value),
      field("total_tokens_used", &R::total_tokens_used, default_value),
      field("token_budget", &R::token_budget, default_value),
      field("budget_exceeded", &R::budget_exceeded, default_value),
      field("context_window_tokens", &R::context_window_tokens, default_value),
      field("effort", &R::effort, default_value, skip_if_none),
      field("max_cost_per_turn_usd", &R::max_cost_per_turn_usd, default_value),
      field("routing_eligible", &R::routing_eligible, default_value),
      field("routing_tags", &R::routing_tags, default_value, skip_if_empty),
      field("provider_id", &R::provider_id, default_value, skip_if_none),
      field("plan", &R::plan, default_value, skip_if_none));
}
ZELT_RECORD_CODEC_DECLARE(ApiProfile);

// A profile with the given id and name and every other field at its default: enabled, with empty
// address, key and model, priority 0, no limits, no plan.
ApiProfile new_api_profile(std::string_view id, std::string_view name);

}  // namespace zelt::config
