#include "ai/web_console/installation.hpp"

#include <expected>
#include <initializer_list>
#include <optional>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "ai/automation/workflow_pack.hpp"
#include "ai/automation/workflow_schedule_sync.hpp"
#include "ai/config_store/config_store.hpp"
#include "ai/mcp/pack/mcp_packs.hpp"
#include "ai/mcp/plugins/plugin_market.hpp"
#include "ai/mcp/plugins/plugin_settings.hpp"
#include "ai/remote/telegram_pairing.hpp"
#include "ai/tasks/task_store.hpp"
#include "ai/tool_catalog/execute/custom_tool_store.hpp"
#include "base/record/record.hpp"
#include "base/utf8.hpp"

namespace zelt::web_console {

namespace {

using nlohmann::json;

std::string refused(std::string_view message) { return json{{"error", message}, {"ok", false}}.dump(); }

json pairing_lists() {
  return json{{"approved", remote::approved_pairings()}, {"ok", true}, {"pending", remote::pending_pairings()}};
}

// The first of `keys` present in `body` decides: its string value trimmed, else the empty text.
std::string install_source(const json& body, std::initializer_list<std::string_view> keys) {
  if (!body.is_object()) return {};
  for (std::string_view key : keys) {
    const auto it = body.find(key);
    if (it == body.end()) continue;
    return it->is_string() ? std::string(base::trim_unicode_space(it->get_ref<const std::string&>())) : std::string();
  }
  return {};
}

// The installer's success text as {"message","ok":true}, or its failure.
template <class E>
std::string installed(const std::expected<std::string, E>& result) {
  if (!result) {
    if constexpr (std::is_same_v<E, std::string>) return refused(result.error());
    else return refused(result.error().message);
  }
  return json{{"message", *result}, {"ok", true}}.dump();
}

std::vector<std::string> fetch_allowlist() { return config_store::current_ai_config().web_search.fetch_ssrf_allowlist; }

// Downloads pass the address guard; hosts the user allow-listed may be internal.
mcp::MarketAccess market_access() { return mcp::MarketAccess{.allowlist = fetch_allowlist()}; }

}  // namespace

std::string pairing_json() { return pairing_lists().dump(); }

std::string update_pairing_json(std::string_view body) {
  const auto parsed = record::parse_json(body);
  if (!parsed) return refused(parsed.error().message);
  const auto text_of = [&](std::string_view key) -> std::string {
    if (!parsed->is_object()) return {};
    const auto it = parsed->find(key);
    return it != parsed->end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  const std::string action = text_of("action");
  if (action == "approve_all") {
    const std::size_t count = remote::approve_all_pairings();
    json reply = pairing_lists();
    reply["approved_count"] = count;
    return reply.dump();
  }
  const std::string id(base::trim_unicode_space(text_of("id")));
  if (id.empty()) return refused("缺少 id");
  bool done = false;
  if (action == "approve") done = remote::approve_pairing(id);
  else if (action == "reject") done = remote::reject_pairing(id);
  else if (action == "revoke") done = remote::revoke_pairing(id);
  else return refused("action 须为 approve|approve_all|revoke|reject");
  return done ? pairing_lists().dump() : refused("操作失败（id 无效或不存在）");
}

std::string sync_workflows_json() {
  tasks::AiTaskStore store = tasks::load_task_store();
  // A mirror task that could not be saved is told, not answered as synchronised.
  if (const Result<void> synced = automation::sync_workflow_schedules(store); !synced)
    return refused(synced.error().message);
  return json{{"message", "已同步 workflows → 定时任务"}, {"ok", true}}.dump();
}

std::string install_plugin_json(std::string_view body) {
  const auto parsed = record::parse_json(body);
  if (!parsed) return refused(parsed.error().message);
  const auto result = mcp::install_plugin_from_market(install_source(*parsed, {"id", "url"}), market_access());
  if (!result) return refused(result.error());
  const auto reload = tools::reload_plugin_tools();
  return json{{"message", *result}, {"ok", true}, {"reload", reload ? *reload : reload.error()}}.dump();
}

std::string install_mcp_pack_json(std::string_view body) {
  const auto parsed = record::parse_json(body);
  if (!parsed) return refused(parsed.error().message);
  return installed(mcp::install_mcp_pack(install_source(*parsed, {"url", "path"}), fetch_allowlist()));
}

std::string install_workflow_pack_json(std::string_view body) {
  const auto parsed = record::parse_json(body);
  if (!parsed) return refused(parsed.error().message);
  return installed(automation::install_workflow_pack(install_source(*parsed, {"url", "path", "id"}), fetch_allowlist()));
}

std::string installed_plugins_json() { return mcp::market_plugins_json(market_access()); }

std::string plugin_settings_json() {
  const mcp::PluginSettings stored = mcp::plugin_settings();
  const std::string market = mcp::plugin_market_url(stored);
  return json{{"effective_market_url", market.empty() ? json(nullptr) : json(market)},
              {"effective_require_signed", mcp::plugin_signing_required(stored)},
              {"market_url", stored.market_url},
              {"ok", true},
              {"require_signed", stored.require_signed},
              {"trusted_keys_path", mcp::trusted_keys_path()}}
      .dump();
}

std::string save_plugin_settings_json(std::string_view body) {
  const auto parsed = record::parse_json(body);
  if (!parsed) return refused(parsed.error().message);
  mcp::PluginSettings settings = mcp::plugin_settings();
  if (parsed->is_object()) {
    if (const auto it = parsed->find("require_signed"); it != parsed->end() && it->is_boolean())
      settings.require_signed = it->get<bool>();
    if (const auto it = parsed->find("market_url"); it != parsed->end() && it->is_string())
      settings.market_url = std::string(base::trim_unicode_space(it->get_ref<const std::string&>()));
  }
  if (const Result<void> saved = mcp::save_plugin_settings(settings); !saved) return refused(saved.error().message);
  return json{{"market_url", settings.market_url}, {"ok", true}, {"require_signed", settings.require_signed}}.dump();
}

}  // namespace zelt::web_console
