#include "agent/panel/config_ui/connect_page.hpp"

#include <fmt/format.h>

#include "agent/core/serve_control.hpp"
#include "agent/core/update/update_controller.hpp"
#include "agent/panel/api/agent_client.hpp"
#include "agent/panel/api/connection_check.hpp"
#include "agent/panel/app/page_host.hpp"
#include "agent/panel/app/panel_settings.hpp"
#include "agent/panel/config_ui/fields.hpp"
#include "agent/panel/config_ui/json_cfg.hpp"
#include "agent/panel/schema_form/schema_form.hpp"
#include "agent/panel/ui/panel_text.hpp"
#include "agent/panel/ui/text_input.hpp"
#include "agent/panel/ui/widgets.hpp"
#include "base/platform/file_dialog.hpp"
#include "base/utf8.hpp"
#include "log/open_log.hpp"

namespace zelt::panel {

using nlohmann::json;

namespace {

// The relay snapshot's age counts as stale from this many seconds on.
constexpr std::int64_t kRelayStaleSeconds = 121;

void set_project_root(json& doc, std::string_view text) {
  const std::string_view trimmed = base::trim_unicode_space(text);
  doc["project_root"] = trimmed.empty() ? json(nullptr) : json(std::string(trimmed));
}

void save_outcome(bool en, std::string& status, const Result<void>& saved, std::string_view success_key) {
  status = saved ? localized_text(en, success_key)
                 : localized_text_args(en, "agent-config-save-failed", {{"error", saved.error().message}});
}

void address_rows(bool en, PanelSettings& settings) {
  ui::labeled_text_field("conn_host", localized_text(en, "agent-config-host"), settings.agent_host, false, 220);
  ui::same_line();
  std::string port = std::to_string(settings.agent_port);
  ui::labeled_text_field("conn_port", localized_text(en, "agent-config-port"), port, false, 80);
  if (auto parsed = parse_port_text(port)) settings.agent_port = *parsed;
  ui::same_line();
  ui::checkbox("TLS", settings.agent_use_tls, "conn_tls");
  ui::labeled_text_field("conn_api", "API Token", settings.api_token, true);
  ui::labeled_text_field("conn_admin", "Admin Token", settings.admin_token, true);
  if (settings.agent_use_tls) {
    ui::labeled_text_field("conn_tls_cert", localized_text(en, "agent-config-mtls-cert"), settings.tls_client_cert);
    ui::labeled_text_field("conn_tls_key", localized_text(en, "agent-config-mtls-key"), settings.tls_client_key);
  }
}

void test_row(ConfigPageContext& c, ConnectPageState& s) {
  const bool en = c.is_english;
  if (s.health.online == AgentOnline::Online)
    ui::colored_label(ui::kGood, localized_text(en, "agent-config-agent-online"));
  else
    ui::colored_label(ui::kBrandRed, localized_text(en, "agent-config-agent-offline"));
  ui::same_line();
  if (ui::button(localized_text(en, "agent-config-connect-test"), "connect_test")) {
    // The settings as they stand, saved or not.
    const ConnectionOutcome outcome = check_agent_connection(agent_client_from_settings(c.settings));
    s.connect_tone = outcome.ok ? StatusTone::Success : StatusTone::Failure;
    s.connect_status =
        outcome.ok ? outcome.text : localized_text_args(en, "agent-config-connect-failed", {{"error", outcome.text}});
  }
}

// The status line is coloured by the outcome that wrote it, so a test result naming its address is
// green or red in either language; the version and service rows' texts are grey.
void status_line(const ConnectPageState& s) {
  if (s.connect_status.empty()) return;
  const ui::Rgb colour = s.connect_tone == StatusTone::Success   ? ui::kGood
                         : s.connect_tone == StatusTone::Failure ? ui::kBrandRed
                                                                 : ui::kHint;
  ui::colored_label(colour, s.connect_status);
}

void set_status(ConnectPageState& s, std::string text) {
  s.connect_status = std::move(text);
  s.connect_tone = StatusTone::Neutral;
}

void version_rows(ConfigPageContext& c, ConnectPageState& s) {
  const bool en = c.is_english;
  ui::heading(localized_text(en, "agent-config-version"));
  ui::same_line();
  const bool refresh = ui::button(localized_text(en, "agent-config-refresh-version"), "refresh_version");
  if (refresh || !s.versions_info) {
    auto reply = api_get_json(c.client, "/api/update/versions");
    if (reply)
      s.versions_info = *std::move(reply);
    else
      set_status(s, localized_text_args(en, "agent-config-version-load-failed", {{"error", reply.error().message}}));
  }
  if (!s.versions_info) return;
  const json& info = *s.versions_info;
  const auto current = info.is_object() ? info.find("current") : info.end();
  const std::string version = current != info.end() && current->is_string() ? current->get<std::string>() : "—";
  ui::label(localized_text_args(en, "agent-config-current-version", {{"version", version}}));
  const auto versions = info.is_object() ? info.find("versions") : info.end();
  if (versions == info.end() || !versions->is_array()) return;
  for (const json& v : *versions) ui::label("· " + (v.is_string() ? v.get<std::string>() : v.dump()));
}

void service_row(ConfigPageContext& c, ConnectPageState& s) {
  const bool en = c.is_english;
  const auto open = [&](const std::function<Result<void>()>& opener) {
    if (!opener) return;
    if (auto opened = opener(); !opened) set_status(s, opened.error().message);
  };
  if (ui::button(localized_text(en, "agent-config-open-service-log"), "open_service_log")) open(s.open_service_log);
  ui::same_line();
  if (ui::button(localized_text(en, "agent-config-open-chat-log"), "open_chat_log")) open(s.open_chat_log);
  ui::same_line();
  if (ui::button(localized_text(en, "agent-config-open-log-dir"), "open_log_dir")) open(s.open_log_dir);
  ui::same_line();
  if (ui::button(localized_text(en, "agent-config-stop-serve"), "stop_serve") && s.stop_server) {
    auto stopped = s.stop_server(settings_bind_address(c.settings));
    set_status(s, stopped ? localized_text(en, *stopped ? "agent-config-serve-stopped" : "agent-config-serve-not-running")
                          : stopped.error().message);
    s.health.reset();
  }
}

// The check button whenever an update address is set, even with updates switched off (the check
// then does nothing); its outcome comes through the update prompts.
void online_update_row(bool en, core::UpdateController* updates) {
  if (updates != nullptr && !updates->settings().manifest_url.empty()) {
    if (ui::button(localized_text(en, "agent-config-check-online-update"), "check_online_update"))
      updates->check_updates_now();
  } else {
    ui::hint(localized_text(en, "agent-config-online-update-not-configured"));
  }
}

void project_root_rows(ConfigPageContext& c, ConnectPageState& s) {
  const bool en = c.is_english;
  json& doc = c.config_doc;
  ui::separator();
  ui::heading(localized_text(en, "agent-config-project-root-title"));
  ui::hint(localized_text(en, "agent-config-project-root-hint"));
  const auto stored = doc.find("project_root");
  const std::string start = stored != doc.end() && stored->is_string() ? stored->get<std::string>() : "";
  std::string text = start;
  ui::labeled_text_field("connect_project_root", "", text, false, 360);
  ui::same_line();
  if (ui::button(localized_text(en, "agent-config-browse"), "browse_project_root") && s.pick_folder) {
    auto chosen = s.pick_folder();
    if (!chosen)
      c.config_status = chosen.error().message;
    else if (*chosen)
      text = **chosen;
  }
  if (text != start) set_project_root(doc, text);
  ui::same_line();
  if (ui::button(localized_text(en, "agent-config-save-project-root"), "save_project_root")) {
    set_project_root(doc, text);
    save_outcome(en, c.config_status, api_save_full_config(c.client, doc), "agent-config-project-root-saved");
  }
}

void gateway_rows(ConfigPageContext& c) {
  const bool en = c.is_english;
  json& doc = c.config_doc;
  ui::separator();
  ui::heading(localized_text(en, "agent-config-open-ai-gateway"));
  ui::hint(localized_text(en, "agent-config-open-ai-gateway-hint"));
  render_schema_group(doc, "gateway");
  json& gateway = json_entry_mut(doc, "openai_gateway");
  const auto stored = gateway.find("default_tool_execution");
  std::string value = stored != gateway.end() && stored->is_string() ? stored->get<std::string>() : "client";
  ui::label(localized_text(en, "agent-config-default-tool-execution"));
  ui::same_line();
  const std::string client_label = localized_text(en, "agent-config-client-tool-calls");
  const std::string server_label = localized_text(en, "agent-config-server-exec");
  const ui::ComboEntry entries[] = {{client_label, value == "client"}, {server_label, value == "server"}};
  const int picked = ui::combo("gw_tool_mode", value == "server" ? server_label : client_label, entries);
  if (picked == 0) value = "client";
  if (picked == 1) value = "server";
  gateway["default_tool_execution"] = value;
  ui::hint(localized_text(en, "agent-config-request-body-hint"));
  ui::separator();
  ui::heading(localized_text(en, "agent-config-remote-network"));
  render_schema_group(doc, "network");
  ui::vertical_space(8);
  ui::separator();
}

void relay_rows(ConfigPageContext& c, ConnectPageState& s) {
  ui::heading("zelt-relay");
  ui::same_line();
  if (ui::small_button("🔄", "relay_reload")) {
    s.relay_snapshot.reset();
    s.relay_error.clear();
  }
  ui::tooltip("Reload relay status snapshot");
  if (!s.relay_snapshot && s.relay_error.empty()) {
    auto reply = api_get_json(c.client, "/api/relay/status");
    if (reply)
      s.relay_snapshot = *std::move(reply);
    else
      s.relay_error = reply.error().message;
  }
  if (!s.relay_error.empty()) {
    ui::colored_label(ui::kWarning, s.relay_error);
    ui::colored_label(ui::kHint, "Server: set ZELT_AGENT_RELAY_STATUS_FILE to a synced zelt-relay status.json");
  }
  if (!s.relay_snapshot || !s.relay_snapshot->is_object()) return;
  const json& snapshot = *s.relay_snapshot;
  if (const auto age = snapshot.find("age_secs");
      age != snapshot.end() && (age->is_number_unsigned() || (age->is_number_integer() && age->get<std::int64_t>() >= 0))) {
    const std::uint64_t n = age->get<std::uint64_t>();
    const bool stale = n >= static_cast<std::uint64_t>(kRelayStaleSeconds);
    ui::colored_label(stale ? ui::kWarning : ui::kHint, fmt::format("snapshot age: {}s{}", n, stale ? " (stale)" : ""));
  }
  // nlohmann's objects keep their members sorted by key, so the dump is in key order.
  if (const auto status = snapshot.find("status"); status != snapshot.end())
    ui::scrolling_text("relay_status", status->dump(2), 260);
}

void save_row(ConfigPageContext& c, ConnectPageState& s) {
  const bool en = c.is_english;
  if (ui::button(localized_text(en, "agent-config-save-connection"), "save_connection")) {
    save_outcome(en, c.config_status, save_panel_settings(c.settings), "agent-config-connection-saved");
    s.connection_changed = true;
  }
  ui::same_line();
  if (ui::button(localized_text(en, "agent-config-save-server-config"), "save_server_config"))
    save_outcome(en, c.config_status, api_save_full_config(c.client, c.config_doc), "agent-config-server-config-saved");
  ui::same_line();
  if (ui::button(localized_text(en, "agent-config-reload-config"), "reload_config")) {
    auto loaded = api_get_full_config(c.client);
    if (loaded) {
      c.config_doc = *std::move(loaded);
      c.config_status = localized_text(en, "agent-config-reloaded");
    } else {
      c.config_status = localized_text_args(en, "agent-config-load-failed", {{"error", loaded.error().message}});
    }
  }
  if (!c.config_status.empty()) {
    ui::same_line();
    ui::label(c.config_status);
  }
}

}  // namespace

void ConnectPageState::forget_agent() {
  health.reset();
  versions_info.reset();
  relay_snapshot.reset();
  relay_error.clear();
}

void install_connect_services(ConnectPageState& state) {
  state.pick_folder = [] { return platform::pick_folder(); };
  state.open_service_log = [] { return log::open_main_log(); };
  state.open_chat_log = [] { return log::open_chat_log(); };
  state.open_log_dir = [] { return log::open_log_dir(); };
  state.stop_server = [](const std::string& bind) { return core::stop_serve(bind); };
}

std::optional<std::uint16_t> parse_port_text(std::string_view text) {
  const auto value = parse_unsigned_text(text, 65535);
  if (!value) return std::nullopt;
  return static_cast<std::uint16_t>(*value);
}

void draw_connect_page(ConfigPageContext& c, ConnectPageState& s, core::UpdateController* updates) {
  const bool en = c.is_english;
  if (!c.config_doc.is_object()) c.config_doc = json::object();
  ui::heading(localized_text(en, "agent-config-connect-title"));
  address_rows(en, c.settings);
  tick_health_probe(s.health, c.client, s.clock());
  test_row(c, s);
  status_line(s);
  ui::separator();
  version_rows(c, s);
  online_update_row(en, updates);
  service_row(c, s);
  ui::hint(localized_text(en, "agent-config-chat-log-hint"));
  project_root_rows(c, s);
  gateway_rows(c);
  relay_rows(c, s);
  ui::vertical_space(8);
  save_row(c, s);
}

}  // namespace zelt::panel
