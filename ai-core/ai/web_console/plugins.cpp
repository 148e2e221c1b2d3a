#include "ai/web_console/plugins.hpp"

#include <nlohmann/json.hpp>

#include "ai/automation/workflow_pack.hpp"
#include "ai/mcp/pack/mcp_packs.hpp"
#include "ai/mcp/plugins/plugin_settings.hpp"
#include "ai/mcp/plugins/plugin_signature.hpp"
#include "ai/web_console/installation.hpp"
#include "base/record/record.hpp"
#include "base/utf8.hpp"

namespace zelt::web_console {

namespace {

using nlohmann::json;

std::string refused(std::string_view message) { return json{{"error", message}, {"ok", false}}.dump(); }

// The pack summaries as plain values (the listing keeps its members in written order; replies
// are written in byte order).
json pack_summaries() {
  json packs = json::array();
  for (const auto& pack : mcp::list_mcp_packs()) packs.push_back(json::parse(pack.dump()));
  return packs;
}

// The array member `key` of the JSON `text`, or an empty list when the text is not JSON or has
// no such array.
json listed_member(std::string_view text, std::string_view key) {
  const json parsed = json::parse(text, nullptr, false);
  if (parsed.is_object())
    if (const auto it = parsed.find(key); it != parsed.end() && it->is_array()) return *it;
  return json::array();
}

}  // namespace

std::string mcp_packs_json() { return json{{"packs", pack_summaries()}}.dump(); }

std::string extensions_overview_json() {
  const mcp::PluginSettings stored = mcp::plugin_settings();
  return json{{"mcp_packs", pack_summaries()},
              {"plugin_settings",
               {{"market_url", mcp::plugin_market_url(stored)},
                {"require_signed", mcp::plugin_signing_required(stored)},
                {"stored_market_url", stored.market_url},
                {"stored_require_signed", stored.require_signed},
                {"trusted_keys_path", mcp::trusted_keys_path()}}},
              {"plugins", listed_member(installed_plugins_json(), "plugins")},
              {"workflows", listed_member(automation::list_workflows_json(), "workflows")}}
      .dump();
}

std::string trusted_keys_json() {
  return json{{"effective", mcp::effective_trusted_keys()},
              {"ok", true},
              {"path", mcp::trusted_keys_path()},
              {"stored", mcp::stored_trusted_keys()}}
      .dump();
}

std::string update_trusted_keys(std::string_view body) {
  const auto parsed = record::parse_json(body);
  if (!parsed) return refused(parsed.error().message);
  const auto member = [&](std::string_view key) -> const json* {
    if (!parsed->is_object()) return nullptr;
    const auto it = parsed->find(key);
    return it == parsed->end() ? nullptr : &*it;
  };
  const json* action = member("action");
  const bool removal = action != nullptr && *action == "remove";
  if (action != nullptr && !removal && *action != "add") return refused("action 须为 add|remove");
  const json* key_value = member("key");
  const std::string key = key_value != nullptr && key_value->is_string()
                              ? base::trimmed_unicode_space(key_value->get_ref<const std::string&>())
                              : std::string();
  if (key.empty()) return refused("缺少 key");
  const Result<void> changed = removal ? mcp::remove_trusted_key(key) : mcp::add_trusted_key(key);
  if (!changed) return refused(changed.error().message);
  return json{{"ok", true}, {"stored", mcp::stored_trusted_keys()}}.dump();
}

}  // namespace zelt::web_console
