#include "agent/panel/config_ui/dreaming_row.hpp"

#include <charconv>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "agent/panel/api/agent_client.hpp"
#include "agent/panel/app/panel_settings.hpp"
#include "agent/panel/ui/panel_text.hpp"
#include "agent/panel/ui/text_input.hpp"
#include "agent/panel/ui/widgets.hpp"
#include "base/process.hpp"
#include "base/process_command.hpp"
#include "base/utf8.hpp"

namespace zelt::panel {

using nlohmann::json;

std::optional<std::int64_t> parse_staging_id(std::string_view text) {
  text = base::trim_unicode_space(text);
  const bool plus = text.starts_with('+');
  if (plus) text.remove_prefix(1);
  // from_chars takes a "-" but no "+"; a sign left after the first is refused below.
  const std::string_view digits = text.starts_with('-') ? text.substr(1) : text;
  if (digits.empty() || (plus && digits.size() != text.size())) return std::nullopt;
  for (const char ch : digits)
    if (ch < '0' || ch > '9') return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

Result<json> mark_staging_promoted(const AgentClient& client, std::int64_t id) {
  return api_post_json(client, "/api/memory/dreaming/staging/mark", json{{"id", id}, {"status", "promoted"}});
}

std::string web_console_address(const PanelSettings& settings) {
  std::string_view host = settings.agent_host;
  while (host.ends_with('/')) host.remove_suffix(1);
  return fmt::format("{}://{}:{}/admin", settings.agent_use_tls ? "https" : "http", host, settings.agent_port);
}

void draw_dreaming_row(bool en, const PanelSettings& settings, std::string& dream_status, std::string& dream_staging_id,
                       const AgentClient& client) {
  if (ui::button(localized_text(en, "agent-config-memory-sweep"), "dream_sweep")) {
    auto swept = api_post_json(client, "/api/memory/dreaming/sweep", json::object());
    dream_status = swept ? swept->dump() : swept.error().message;
  }
  ui::same_line();
  if (ui::button(localized_text(en, "agent-config-memory-status"), "dream_status")) {
    auto status = api_get_json(client, "/api/memory/dreaming/status");
    if (!status) dream_status = status.error().message;
    else if (const auto it = status->find("status"); status->is_object() && it != status->end() && it->is_string())
      dream_status = it->get<std::string>();
    else dream_status = "ok";
  }
  ui::same_line();
  ui::label("staging ID");
  ui::same_line();
  ui::labeled_text_field("dream_promote_id", {}, dream_staging_id, false, 120.0f);
  ui::same_line();
  if (ui::button(localized_text(en, "agent-config-memory-promote"), "dream_promote")) {
    if (const auto id = parse_staging_id(dream_staging_id)) {
      auto marked = mark_staging_promoted(client, *id);
      dream_status = marked ? localized_text_args(en, "agent-config-memory-promoted", {{"id", std::to_string(*id)}})
                            : marked.error().message;
    } else {
      dream_status = localized_text(en, "agent-config-memory-invalid-staging");
    }
  }
  ui::same_line();
  if (ui::button(localized_text(en, "agent-config-memory-web-admin"), "dream_web_admin")) {
    // Whether a browser opened is not reported: the desktop's handler owns that.
    (void)base::start_detached(base::open_with_shell_start(web_console_address(settings)));
  }
}

}  // namespace zelt::panel
