#include "ai/web_console/chat_info.hpp"

#include <algorithm>
#include <array>
#include <set>

#include <nlohmann/json.hpp>

#include "ai/agents/builtin_agents.hpp"
#include "ai/config/config_queries.hpp"
#include "ai/config_store/config_store.hpp"
#include "ai/provider/failover.hpp"
#include "ai/provider/ledgers/model_prices.hpp"
#include "ai/provider/ledgers/usage_ledger.hpp"
#include "ai/remote/session_keys.hpp"
#include "ai/remote/web_jobs.hpp"
#include "ai/session/agent_prompt.hpp"
#include "ai/web_console/api_profile_readiness.hpp"
#include "ai/web_console/view_json.hpp"
#include "base/record/record.hpp"
#include "base/utf8.hpp"

namespace zelt::web_console {

namespace {

using nlohmann::json;

json agent_entry(const config::AgentProfile& a) {
  return {{"id", a.id}, {"name", a.name}, {"system_prompt", a.system_prompt}};
}

json agents_array(const config::AiConfig& config) {
  json agents = json::array();
  std::set<std::string, std::less<>> custom_ids;
  for (const auto& a : config.custom_agents) {
    custom_ids.insert(a.id);
    agents.push_back(agent_entry(a));
  }
  for (const auto& a : agents::builtin_agent_profile(config.prompt_language))
    if (!custom_ids.contains(a.id)) agents.push_back(agent_entry(a));
  return agents;
}

json short_profile(const config::ApiProfile& p) { return {{"id", p.id}, {"name", p.name}, {"model", p.model}}; }

json long_profile(const config::ApiProfile& p) {
  json out = short_profile(p);
  out["host"] = endpoint_host_label(p.base_url);
  return out;
}

json usage_json(const provider::TokenUsage& u) {
  return {{"prompt_tokens", u.prompt_tokens},
          {"completion_tokens", u.completion_tokens},
          {"total_tokens", u.total_tokens},
          {"prompt_cache_hit_tokens", u.prompt_cache_hit_tokens},
          {"prompt_cache_miss_tokens", u.prompt_cache_miss_tokens}};
}

std::string joined_issues(const std::vector<std::string>& issues) {
  std::string out;
  for (const auto& i : issues) {
    if (!out.empty()) out += "；";
    out += i;
  }
  return out;
}

}  // namespace

std::string list_agents_json() {
  const config::AiConfig config = config_store::current_ai_config();
  return json{{"agents", agents_array(config)}}.dump();
}

std::string soul_default_json(std::string_view agent_id) {
  std::string_view id = base::trim_unicode_space(agent_id);
  if (id.empty()) id = "assistant";
  const config::AiConfig config = config_store::current_ai_config();
  const json soul = record::to_json(session::builtin_role_prompts(id, config.prompt_language));
  return soul.is_object() ? soul.dump() : std::string("{}");
}

std::string chat_meta_json() {
  const config::AiConfig config = config_store::current_ai_config();
  json agents = json::parse(list_agents_json(), nullptr, false);
  json profiles = json::array();
  for (const auto& p : config.api_profiles)
    profiles.push_back(
        {{"id", p.id}, {"name", p.name}, {"model", p.model}, {"enabled", p.enabled}, {"usable", profile_is_usable(p)}});
  json out;
  out["agents"] = agents.is_object() && agents.contains("agents") ? agents["agents"] : json::array();
  out["api_profiles"] = std::move(profiles);
  out["active_api_id"] = config.active_api_id;
  out["api_switch_mode"] = config.api_switch_mode == config::ApiSwitchMode::Manual ? "Manual" : "Auto";
  out["streaming_enabled"] = config.streaming_enabled;
  out["plan_first_enabled"] = config.plan_first_enabled;
  out["plan_first_remote_prefix"] = "?";
  out["project_root"] = optional_text(config.project_root);
  out["default_workspace"] = optional_text(config.default_workspace);
  out["authorized_roots"] = config.authorized_roots;
  out["active_agent_id"] = remote::resolve_agent_for_session_key("", config);
  out["remote_default_agent_id"] = remote::remote_default_agent(config);
  out["remote_mirror_desktop_session"] = config.remote.remote_mirror_desktop_session;
  out["active_conversation"] = pair_json(remote::current_active_agent_conversation());
  out["reply_timeout_secs"] = 180;
  out["confirm_timeout_secs"] = config.task.remote_confirm_timeout_secs;
  return out.dump();
}

std::string chat_status_json(std::optional<std::string_view> api_id) {
  const config::AiConfig config = config_store::current_ai_config();
  const ProfileInspection inspected = inspect_api_profile(config, api_id);
  json profile = nullptr;
  if (inspected.profile) {
    const auto& p = *inspected.profile;
    profile = long_profile(p);
    profile["enabled"] = p.enabled;
    profile["usable"] = profile_is_usable(p);
  }
  return json{{"active_api_id", config.active_api_id},
              {"ai_enabled", config.enabled},
              {"ai_ready", config::is_ai_configured(config)},
              {"issues", inspected.issues},
              {"jobs", remote::web_jobs_summary()},
              {"profile", std::move(profile)},
              {"use_agent", config.agent_zelt.use_agent}}
      .dump();
}

std::string_view probe_failure_kind(std::string_view error_text) {
  struct Row {
    std::string_view kind;
    std::array<std::string_view, 5> fragments;
  };
  static constexpr std::array<Row, 4> kRows = {{
      {"payment", {"余额", "insufficient balance", "payment required", "402", "quota"}},
      {"auth", {"401", "403", "unauthorized", "invalid api key", "authentication"}},
      {"network", {"timeout", "timed out", "connection", "connect", "dns"}},
      {"rate_limit", {"429", "rate limit", "", "", ""}},
  }};
  // Addresses in the text (the request's URL the provider error names) are left out: a port such
  // as 40265 would otherwise read as a 402.
  std::string lower = base::to_unicode_lower(error_text);
  for (std::string_view scheme : {"http://", "https://"}) {
    for (std::size_t at = lower.find(scheme); at != std::string::npos; at = lower.find(scheme, at)) {
      const std::size_t end = lower.find_first_of(" \t\n)", at);
      lower.erase(at, end == std::string::npos ? std::string::npos : end - at);
    }
  }
  for (const Row& row : kRows)
    for (std::string_view f : row.fragments)
      if (!f.empty() && lower.find(f) != std::string::npos) return row.kind;
  return "other";
}

std::string test_api_profile_json(std::optional<std::string_view> api_id, const provider::ProviderTransport& transport) {
  const config::AiConfig config = config_store::current_ai_config();
  const ProfileInspection inspected = inspect_api_profile(config, api_id);
  if (!inspected.profile)
    return json{{"ok", false}, {"error", joined_issues(inspected.issues)}, {"kind", "config"}, {"issues", inspected.issues}}
        .dump();
  const config::ApiProfile& profile = *inspected.profile;
  if (!profile_is_usable(profile))
    return json{{"ok", false},
                {"error", joined_issues(inspected.issues)},
                {"kind", "config"},
                {"issues", inspected.issues},
                {"profile", short_profile(profile)}}
        .dump();
  const auto probe = provider::test_api_profile(profile, config, transport);
  if (!probe) {
    const std::string text = provider::fmt_api_error(probe.error());
    return json{{"ok", false}, {"error", text}, {"kind", probe_failure_kind(text)}, {"profile", long_profile(profile)}}
        .dump();
  }
  return json{{"ok", true},
              {"message", probe->message},
              {"kind", "ok"},
              {"profile", long_profile(profile)},
              {"usage",
               {{"prompt_tokens", probe->usage.prompt_tokens},
                {"completion_tokens", probe->usage.completion_tokens},
                {"total_tokens", probe->usage.total_tokens}}}}
      .dump();
}

std::string usage_summary_json() {
  const config::AiConfig config = config_store::current_ai_config();
  const provider::UsageLedger ledger = provider::load_usage_ledger();
  config::ModelPricing pricing = config.pricing;
  if (config.use_auto_pricing) {
    const config::ApiProfile* active = config::active_api_profile(config);
    if (active != nullptr && !active->model.empty()) pricing = provider::model_price_defaults(active->model);
  }
  const auto& s = ledger.session;
  const std::uint64_t wide = std::uint64_t{s.prompt_cache_hit_tokens} + s.prompt_cache_miss_tokens;
  const std::uint32_t seen = wide > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(wide);
  const json hit_rate = seen == 0 ? json(nullptr)
                                  : json(static_cast<double>(s.prompt_cache_hit_tokens) /
                                         static_cast<double>(std::max(seen, s.prompt_tokens)));
  const double factor = 1.0 - pricing.cache_read_multiplier;
  const double savings =
      factor <= 0.0 ? 0.0
                    : factor * static_cast<double>(std::min(s.prompt_cache_hit_tokens, s.prompt_tokens)) / 1'000'000.0 *
                          pricing.input_per_1m;
  return json{{"ok", true},
              {"session", usage_json(ledger.session)},
              {"daily", usage_json(ledger.daily)},
              {"monthly", usage_json(ledger.monthly)},
              {"estimated_cost_usd", ledger.estimated_cost_usd},
              {"memory_tokens_saved", ledger.memory_tokens_saved},
              {"cache_hit_rate", hit_rate},
              {"cache_savings_usd", savings},
              {"background_calls", ledger.background.calls},
              {"background_cost_usd", ledger.background.cost_usd}}
      .dump();
}

}  // namespace zelt::web_console
