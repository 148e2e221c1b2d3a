#include "agent/server/openai_api/model_list.hpp"

#include <set>
#include <string>

#include "agent/server/openai_api/gateway_settings.hpp"
#include "ai/agents/builtin_agents.hpp"
#include "ai/config_store/config_store.hpp"

namespace zelt::openai_api {

namespace {

constexpr std::uint64_t kMinTtlSecs = 5;

}  // namespace

provider::ModelList build_model_list(const config::AiConfig& config, std::int64_t unix_seconds) {
  provider::ModelList list;
  std::set<std::string> listed;
  const auto add = [&](const std::string& id) {
    provider::ModelEntry entry;
    entry.id = id;
    entry.created = unix_seconds;
    list.data.push_back(std::move(entry));
  };
  // Two configured agents with one id both appear: the list shows what is stored.
  for (const config::AgentProfile& agent : config.custom_agents) {
    listed.insert(agent.id);
    add(agent.id);
  }
  for (const config::AgentProfile& agent : agents::builtin_agent_profile(config.prompt_language))
    if (listed.insert(agent.id).second) add(agent.id);
  return list;
}

ModelListCache::ModelListCache() : monotonic_([] { return std::chrono::steady_clock::now(); }), unix_seconds_(unix_seconds_now) {}

void ModelListCache::set_clocks(Monotonic monotonic, UnixSeconds unix_seconds) {
  std::lock_guard lock(mu_);
  monotonic_ = std::move(monotonic);
  unix_seconds_ = std::move(unix_seconds);
}

void ModelListCache::clear() {
  std::lock_guard lock(mu_);
  filled_.reset();
  cached_ = {};
}

provider::ModelList ModelListCache::list(std::uint64_t ttl_secs, const std::function<config::AiConfig()>& load_config) {
  const std::uint64_t ttl = std::max(ttl_secs, kMinTtlSecs);
  Monotonic monotonic;
  UnixSeconds unix_seconds;
  {
    std::lock_guard lock(mu_);
    monotonic = monotonic_;
    unix_seconds = unix_seconds_;
    if (filled_ && !cached_.data.empty()) {
      const auto age = std::chrono::duration_cast<std::chrono::seconds>(monotonic() - *filled_).count();
      if (age >= 0 && static_cast<std::uint64_t>(age) < ttl) return cached_;
    }
  }
  provider::ModelList fresh = build_model_list(load_config(), unix_seconds());
  std::lock_guard lock(mu_);
  filled_ = monotonic();
  cached_ = fresh;
  return fresh;
}

ModelListCache& model_list_cache() {
  static ModelListCache cache;
  return cache;
}

provider::ModelList gateway_model_list() { return gateway_model_list(config_store::current_ai_config()); }

provider::ModelList gateway_model_list(const config::AiConfig& config) {
  return model_list_cache().list(config.openai_gateway.models_cache_ttl_secs, [&config] { return config; });
}

}  // namespace zelt::openai_api
