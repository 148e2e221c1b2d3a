#include "agent/panel/config_ui/channels_page.hpp"

#include <fmt/format.h>

#include "agent/panel/api/agent_client.hpp"
#include "agent/panel/app/page_host.hpp"
#include "agent/panel/config_ui/fields.hpp"
#include "agent/panel/schema_form/schema_form.hpp"
#include "agent/panel/ui/panel_text.hpp"
#include "agent/panel/ui/text_input.hpp"
#include "agent/panel/ui/widgets.hpp"
#include "base/utf8.hpp"

namespace zelt::panel {

using nlohmann::json;

namespace {

void fetch_pairing(const AgentClient& client, ChannelsPageState& s) {
  if (s.pairing_snapshot) return;
  const auto now = s.clock();
  if (s.last_failed_fetch && now - *s.last_failed_fetch < kPairingRetryInterval) return;
  auto fetched = api_channel_action(client, "pairing_pending", json::object());
  if (fetched) {
    s.pairing_snapshot = *std::move(fetched);
    s.last_failed_fetch.reset();
  } else {
    s.pairing_message = fetched.error().message;
    s.last_failed_fetch = now;
  }
}

void act(const AgentClient& client, ChannelsPageState& s, std::string_view action, std::string_view code) {
  auto done = pairing_action(client, action, code);
  s.pairing_message = done ? std::string("ok") : done.error().message;
  s.forget_agent();
}

// One group of the snapshot: its label and a row per text element with the row's button. The
// clicked element, if any.
std::optional<std::string> pairing_group(const json& snapshot, const char* key, std::string_view label,
                                         std::string_view button) {
  ui::label(label);
  std::optional<std::string> clicked;
  const auto list = snapshot.is_object() ? snapshot.find(key) : snapshot.end();
  if (!snapshot.is_object() || list == snapshot.end() || !list->is_array()) return clicked;
  for (std::size_t i = 0; i < list->size(); ++i) {
    const json& user = (*list)[i];
    if (!user.is_string()) continue;
    // The panel has one font, so the identifier is a plain label.
    ui::label(user.get<std::string>());
    ui::same_line();
    if (ui::small_button(button, fmt::format("pairing_{}_{}", key, i))) clicked = user.get<std::string>();
  }
  return clicked;
}

}  // namespace

void ChannelsPageState::forget_agent() {
  pairing_snapshot.reset();
  last_failed_fetch.reset();
}

void draw_channels_page(ConfigPageContext& c, ChannelsPageState& s) {
  const bool en = c.is_english;
  json& doc = c.config_doc;
  if (!doc.is_object()) doc = json::object();

  ui::heading(localized_text(en, "agent-config-channels-title"));
  ui::heading(localized_text(en, "agent-config-channels-policy"));
  json_bool_checkbox(doc, "remote_mirror_desktop_session", localized_text(en, "agent-config-channels-mirror"), true);
  json_string_row(doc, "remote_channel_default_agent", localized_text(en, "agent-config-channels-default-agent"), false);
  ui::hint(localized_text(en, "agent-config-channels-hint"));
  ui::vertical_space(6);
  render_channel_groups(doc);
  ui::separator();

  ui::heading(localized_text(en, "agent-config-channels-pairing"));
  fetch_pairing(c.client, s);
  if (s.pairing_snapshot) {
    const json snapshot = *s.pairing_snapshot;
    const auto approve = pairing_group(snapshot, "pending", localized_text(en, "agent-config-channels-pending"),
                                       localized_text(en, "agent-config-channels-approve"));
    const auto revoke = pairing_group(snapshot, "approved", localized_text(en, "agent-config-channels-approved"),
                                      localized_text(en, "agent-config-perm-revoke"));
    if (approve) act(c.client, s, "approve", *approve);
    else if (revoke) act(c.client, s, "revoke", *revoke);
  }

  ui::label(localized_text(en, "agent-config-channels-manual-id"));
  ui::same_line();
  ui::labeled_text_field("pairing_id", {}, s.pairing_code_input, false, 240.0f);
  ui::same_line();
  if (ui::button(localized_text(en, "agent-config-channels-approve"), "pairing_manual_approve")) {
    const std::string_view code = base::trim_unicode_space(s.pairing_code_input);
    if (!code.empty()) act(c.client, s, "approve", code);
  }
  if (!s.pairing_message.empty()) ui::label(s.pairing_message);

  ui::vertical_space(8);
  config_save_reload_bar(en, doc, c.config_status, c.client);
}

}  // namespace zelt::panel
