#include "ai/config/config_queries.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/utf8.hpp"

namespace zelt::config {

namespace {

constexpr std::string_view kEncryptedPrefix = "zeltv0_enc$";

bool blank(std::string_view text) { return base::is_unicode_blank(text); }

}  // namespace

bool is_local_agent_endpoint(std::string_view base_url) {
  const bool local_host =
      base_url.find("localhost") != std::string_view::npos || base_url.find("127.0.0.1") != std::string_view::npos;
  return local_host && base_url.find(":9876") != std::string_view::npos;
}

bool is_profile_complete(const ApiProfile& profile) {
  if (!profile.enabled || profile.budget_exceeded) return false;
  if (blank(profile.base_url) || blank(profile.model)) return false;
  if (std::string_view(profile.api_key).starts_with(kEncryptedPrefix)) return false;
  return !blank(profile.api_key) || is_local_agent_endpoint(profile.base_url);
}

std::vector<const ApiProfile*> usable_api_profiles(const AiConfig& config) {
  std::vector<const ApiProfile*> out;
  if (config.api_switch_mode == ApiSwitchMode::Manual) {
    const ApiProfile* active = active_api_profile(config);
    if (active != nullptr && is_profile_complete(*active)) out.push_back(active);
    return out;
  }
  for (const ApiProfile& profile : config.api_profiles)
    if (is_profile_complete(profile)) out.push_back(&profile);
  std::stable_sort(out.begin(), out.end(),
                   [](const ApiProfile* a, const ApiProfile* b) { return a->priority < b->priority; });
  return out;
}

bool is_ai_configured(const AiConfig& config) {
  const AgentZeltSettings& agent = config.agent_zelt;
  if (agent.use_agent && (!blank(agent.agent_url) || (!blank(agent.agent_host) && agent.agent_port != 0)))
    return true;
  return !usable_api_profiles(config).empty();
}

bool ai_configured_hooked(const AiConfig& config) { return is_ai_configured(config); }

const ApiProfile* active_api_profile(const AiConfig& config) {
  auto it = std::find_if(config.api_profiles.begin(), config.api_profiles.end(),
                         [&](const ApiProfile& p) { return p.id == config.active_api_id; });
  return it == config.api_profiles.end() ? nullptr : &*it;
}

void sync_legacy_api_fields(AiConfig& config) {
  const ApiProfile* active = active_api_profile(config);
  if (active == nullptr) return;
  config.base_url = active->base_url;
  config.api_key = active->api_key;
  config.model = active->model;
}

Result<void> switch_active_api(AiConfig& config, std::string_view id) {
  auto it = std::find_if(config.api_profiles.begin(), config.api_profiles.end(),
                         [&](const ApiProfile& p) { return p.id == id; });
  if (it == config.api_profiles.end()) return std::unexpected(Error::format("未找到 API 档案 `{}`", id));
  if (!is_profile_complete(*it))
    return std::unexpected(Error::format("API `{}` 不可用（未配置密钥/地址/模型，或已停用/预算用尽）", it->name));
  config.active_api_id = std::string(id);
  config.api_switch_mode = ApiSwitchMode::Manual;
  sync_legacy_api_fields(config);
  return {};
}

std::optional<ApiProfile> agent_gateway_profile(const AiConfig& config, std::string_view model) {
  const AgentZeltSettings& agent = config.agent_zelt;
  if (!agent.use_agent) return std::nullopt;
  if (agent.agent_zelt_mode != AgentZeltMode::Local && agent.agent_zelt_mode != AgentZeltMode::Gateway)
    return std::nullopt;
  std::string_view url = base::trim_unicode_space(agent.agent_url);
  if (url.empty()) return std::nullopt;
  while (url.ends_with('/')) url.remove_suffix(1);
  const std::string address =
      url.size() > 2 && url.ends_with("/v1") ? std::string(url) : fmt::format("{}/v1", url);
  ApiProfile profile = new_api_profile("zelt-agent", "Zelt Agent 网关");
  profile.base_url = address;
  profile.model = std::string(model);
  profile.api_key = config.remote.api_token;
  profile.enabled = true;
  return profile;
}

ModelPricing effective_model_pricing(const AiConfig& config, const ModelPriceLookup& builtin_prices) {
  if (config.use_auto_pricing && builtin_prices) {
    const ApiProfile* active = active_api_profile(config);
    if (active != nullptr && !active->model.empty()) return builtin_prices(active->model);
  }
  return config.pricing;
}

std::vector<std::string> replace_config_keeping_roots(AiConfig& current, AiConfig fresh) {
  fresh.authorized_roots = std::move(current.authorized_roots);
  fresh.project_root = std::move(current.project_root);
  current = std::move(fresh);
  return {"authorized_roots", "project_root"};
}

}  // namespace zelt::config
