#include "agent/panel/config_ui/email_page.hpp"

#include <nlohmann/json.hpp>

#include "agent/panel/api/agent_client.hpp"
#include "agent/panel/app/page_host.hpp"
#include "agent/panel/config_ui/choice_lists.hpp"
#include "agent/panel/schema_form/schema_form.hpp"
#include "agent/panel/ui/panel_text.hpp"
#include "agent/panel/ui/widgets.hpp"

namespace zelt::panel {

using nlohmann::json;

void draw_email_page(ConfigPageContext& c) {
  const bool en = c.is_english;
  json& doc = c.config_doc;
  if (!doc.is_object()) doc = json::object();

  ui::heading(localized_text(en, "agent-config-email-title"));
  ui::hint(localized_text(en, "agent-config-email-hint"));
  ui::separator();

  ui::heading(localized_text(en, "agent-config-email-smtp"));
  render_schema_group(doc, "email", kImapKeys);
  choice_member_row(en, choices::kSmtpTls, doc, "smtp_tls");
  ui::separator();

  ui::heading(localized_text(en, "agent-config-email-imap"));
  render_schema_group(doc, "email", kSmtpKeys);
  choice_member_row(en, choices::kImapTls, doc, "imap_tls");
  ui::vertical_space(8);

  config_save_buttons(en, doc, c.config_status, c.client);
  ui::same_line();
  if (ui::button(localized_text(en, "agent-config-email-test"), "email_test")) {
    auto tested = api_test_email(c.client);
    c.test_result = tested ? *tested
                           : localized_text_args(en, "agent-config-email-test-failed", {{"error", tested.error().message}});
  }
  if (!c.config_status.empty()) ui::label(c.config_status);
  if (!c.test_result.empty()) ui::label(c.test_result);
}

}  // namespace zelt::panel
