#include "agent/panel/config_ui/extensions_page.hpp"

#include <type_traits>

#include <fmt/format.h>

#include "agent/panel/api/agent_client.hpp"
#include "agent/panel/app/page_host.hpp"
#include "agent/panel/config_ui/json_cfg.hpp"
#include "agent/panel/ui/panel_text.hpp"
#include "agent/panel/ui/text_input.hpp"
#include "agent/panel/ui/widgets.hpp"
#include "base/utf8.hpp"

namespace zelt::panel {

using nlohmann::json;

namespace {

// An outcome as the status line shows it: the text, or the error's.
template <typename T>
std::string outcome_text(const Result<T>& result) {
  if (!result) return result.error().message;
  if constexpr (std::is_same_v<T, std::string>) return *result;
  else return {};
}

const json& array_member(const json& object, std::string_view key) {
  static const json kEmpty = json::array();
  const json* m = reply_member(object, key);
  return m != nullptr && m->is_array() ? *m : kEmpty;
}

void toolbar(const ConfigPageContext& c, ExtensionsPageState& s) {
  const bool en = c.is_english;
  if (ui::button(localized_text(en, "agent-config-ext-reload-tools"), "ext_reload_tools"))
    s.ext_status = outcome_text(api_reload(c.client, "tools"));
  ui::same_line();
  if (ui::button(localized_text(en, "agent-config-ext-reconnect-mcp"), "ext_reconnect_mcp"))
    s.ext_status = outcome_text(api_reload(c.client, "mcp"));
  ui::same_line();
  if (ui::button(localized_text(en, "agent-config-ext-sync-workflows"), "ext_sync_workflows"))
    s.ext_status = outcome_text(api_sync_workflows(c.client));
  ui::same_line();
  if (ui::button(localized_text(en, "agent-config-ext-refresh-list"), "ext_refresh")) s.ext_overview.reset();
}

void fetch_overview(const ConfigPageContext& c, ExtensionsPageState& s) {
  if (s.ext_overview) return;
  auto reply = api_get_extensions(c.client);
  if (!reply) {
    s.ext_status = reply.error().message;
    return;
  }
  if (const json* settings = reply_member(*reply, "plugin_settings"); !s.ext_settings_loaded && settings != nullptr) {
    const json* signed_member = reply_member(*settings, "stored_require_signed");
    s.ext_require_signed = signed_member != nullptr && signed_member->is_boolean() && signed_member->get<bool>();
    s.ext_market_url = json_text_or(*settings, "stored_market_url");
    s.ext_settings_loaded = true;
  }
  s.ext_overview = *std::move(reply);
}

// A source row: the label, the field and the button; a click sends the trimmed source unless it
// is blank. The field keeps its text.
template <typename Install>
void source_row(std::string_view label, std::string& source, std::string_view id, std::string_view button,
                ExtensionsPageState& s, bool& refresh, Install install) {
  ui::label(label);
  ui::same_line();
  ui::labeled_text_field(id, {}, source, false, 360);
  ui::same_line();
  if (!ui::button(button, fmt::format("{}_install", id))) return;
  const std::string_view trimmed = base::trim_unicode_space(source);
  if (trimmed.empty()) return;
  s.ext_status = outcome_text(install(trimmed));
  refresh = true;
}

void installed_lists(const ConfigPageContext& c, ExtensionsPageState& s, const json& overview, bool& refresh) {
  const bool en = c.is_english;
  ui::spaced_separator();
  ui::heading(localized_text(en, "agent-config-ext-market"));
  const json& plugins = array_member(overview, "plugins");
  for (std::size_t i = 0; i < plugins.size(); ++i) {
    const json& plugin = plugins[i];
    const std::string id = json_text_or(plugin, "id");
    ui::monospace_label(id);
    ui::same_line();
    // A description that is there but not a text shows nothing, not the name.
    ui::weak_label(reply_member(plugin, "description") != nullptr ? json_text_or(plugin, "description")
                                                                  : json_text_or(plugin, "name"));
    ui::same_line();
    if (ui::small_button(localized_text(en, "agent-config-ext-install"), fmt::format("ext_plugin_{}", i))) {
      s.ext_status = outcome_text(api_install_plugin(c.client, id));
      refresh = true;
    }
  }
  source_row("id / URL", s.ext_plugin_source, "ex_plug", localized_text(en, "agent-config-ext-install"), s, refresh,
             [&](std::string_view source) { return api_install_plugin(c.client, source); });

  ui::spaced_separator();
  ui::heading(localized_text(en, "agent-config-ext-workflows"));
  // The agent lists a workflow by its id as a text; an object's `id` is taken too.
  for (const json& workflow : array_member(overview, "workflows")) {
    if (workflow.is_string()) ui::label("· " + workflow.get<std::string>());
    else if (const json* id = reply_member(workflow, "id"); id != nullptr && id->is_string())
      ui::label("· " + id->get<std::string>());
  }
  source_row(localized_text(en, "agent-config-ext-url-path"), s.ext_workflow_source, "ex_wf",
             localized_text(en, "agent-config-ext-install-workflow"), s, refresh,
             [&](std::string_view source) { return api_install_workflow(c.client, source); });

  ui::spaced_separator();
  ui::heading(localized_text(en, "agent-config-ext-mcp-pack"));
  for (const json& pack : array_member(overview, "mcp_packs")) ui::label("· " + json_text_or(pack, "file", "?"));
  source_row(localized_text(en, "agent-config-ext-url-path"), s.ext_pack_source, "ex_mcp_pack",
             localized_text(en, "agent-config-ext-install-mcp-pack"), s, refresh,
             [&](std::string_view source) { return api_install_mcp_pack(c.client, source); });

  if (const json* settings = reply_member(overview, "plugin_settings"); settings != nullptr)
    ui::weak_label(localized_text_args(en, "agent-config-ext-trusted-keys-path",
                                       {{"path", json_text_or(*settings, "trusted_keys_path", "—")}}));
}

void signature_and_market(const ConfigPageContext& c, ExtensionsPageState& s, bool& refresh) {
  const bool en = c.is_english;
  ui::spaced_separator();
  ui::heading(localized_text(en, "agent-config-ext-signature-market"));
  ui::checkbox(localized_text(en, "agent-config-ext-require-signed"), s.ext_require_signed, "ex_require_signed");
  ui::label(localized_text(en, "agent-config-ext-market-url"));
  ui::same_line();
  ui::labeled_text_field("ex_market", {}, s.ext_market_url, false, 360);
  if (ui::button(localized_text(en, "agent-config-ext-save-settings"), "ex_save_settings")) {
    const auto saved =
        api_save_plugin_settings(c.client, s.ext_require_signed, base::trim_unicode_space(s.ext_market_url));
    s.ext_status = saved ? localized_text(en, "agent-config-ext-settings-saved") : saved.error().message;
    refresh = true;
  }
}

void trusted_keys(const ConfigPageContext& c, ExtensionsPageState& s) {
  const bool en = c.is_english;
  ui::spaced_separator();
  ui::heading(localized_text(en, "agent-config-ext-trusted-keys"));
  if (!s.ext_trusted_keys) {
    if (auto reply = api_get_json(c.client, "/api/plugins/trusted-keys"))
      s.ext_trusted_keys = *std::move(reply);
    else
      s.ext_status = reply.error().message;
  }
  if (s.ext_trusted_keys) {
    std::optional<std::string> pending_removal;
    const json& stored = array_member(*s.ext_trusted_keys, "stored");
    for (std::size_t i = 0; i < stored.size(); ++i) {
      if (!stored[i].is_string()) continue;
      ui::monospace_label(stored[i].get<std::string>());
      ui::same_line();
      if (ui::small_button(localized_text(en, "agent-config-ext-remove"), fmt::format("ext_key_remove_{}", i)))
        pending_removal = stored[i].get<std::string>();
    }
    if (pending_removal) {
      const auto removed = api_trusted_key_action(c.client, "remove", *pending_removal);
      s.ext_status = removed ? localized_text(en, "agent-config-ext-key-removed") : removed.error().message;
      s.ext_trusted_keys.reset();
    }
  }
  ui::label(localized_text(en, "agent-config-ext-public-key-hex"));
  ui::same_line();
  ui::labeled_text_field("trusted_key", {}, s.ext_new_key, false, 480);
  ui::same_line();
  if (ui::button(localized_text(en, "agent-config-tools-add"), "trusted_key_add")) {
    const std::string_view key = base::trim_unicode_space(s.ext_new_key);
    if (!key.empty()) {
      const auto added = api_trusted_key_action(c.client, "add", key);
      s.ext_status = added ? localized_text(en, "agent-config-ext-key-added") : added.error().message;
      s.ext_new_key.clear();
      s.ext_trusted_keys.reset();
    }
  }
}

}  // namespace

void ExtensionsPageState::forget_agent() {
  ext_overview.reset();
  ext_trusted_keys.reset();
}

void draw_extensions_page(ConfigPageContext& c, ExtensionsPageState& s) {
  const bool en = c.is_english;
  ui::heading(localized_text(en, "agent-config-ext-title"));
  toolbar(c, s);
  bool refresh = false;
  fetch_overview(c, s);
  if (s.ext_overview) {
    const json overview = *s.ext_overview;  // a click below may empty the cache
    installed_lists(c, s, overview, refresh);
  }
  signature_and_market(c, s, refresh);
  trusted_keys(c, s);
  if (refresh) s.ext_overview.reset();
  if (!s.ext_status.empty()) ui::label(s.ext_status);
}

}  // namespace zelt::panel
