#include "agent/panel/config_ui/search_page.hpp"

#include <nlohmann/json.hpp>

#include "agent/panel/app/page_host.hpp"
#include "agent/panel/config_ui/choice_lists.hpp"
#include "agent/panel/config_ui/fields.hpp"
#include "agent/panel/config_ui/json_cfg.hpp"
#include "agent/panel/schema_form/schema_form.hpp"
#include "agent/panel/ui/panel_text.hpp"
#include "agent/panel/ui/widgets.hpp"

namespace zelt::panel {

using nlohmann::json;

void draw_search_page(ConfigPageContext& c) {
  const bool en = c.is_english;
  json& doc = c.config_doc;
  if (!doc.is_object()) doc = json::object();
  ui::heading(localized_text(en, "agent-config-search-title"));
  json_path_checkbox(doc, {"permissions", "network", "web_search"}, localized_text(en, "agent-config-search-allow-tool"));
  ui::separator();
  render_schema_group(doc, "search");
  ui::separator();
  ui::heading(localized_text(en, "agent-config-search-report"));
  render_schema_group(doc, "report");
  ui::separator();
  ui::heading(localized_text(en, "agent-config-search-platforms"));
  json& search = json_entry_mut(doc, "web_search");
  // A provider written another way ("DuckDuckGo", "Google") is stored as its id.
  if (const auto it = search.find("default_provider"); it != search.end() && it->is_string())
    *it = normalize_search_provider(it->get<std::string>());
  choice_member_row(en, choices::kSearchProvider, search, "default_provider");
  choice_member_row(en, choices::kFetchBackend, search, "fetch_provider");
  ui::separator();
  ui::heading(localized_text(en, "agent-config-search-api-keys"));
  json_text_field(search, "brave_api_key", "Brave", true);
  json_text_field(search, "bing_api_key", "Bing", true);
  json_text_field(search, "google_api_key", "Google API Key", true);
  json_text_field(search, "google_cx", "Google CX", false);
  json_text_field(search, "serper_api_key", "Serper", true);
  json_text_field(search, "deepseek_api_key", localized_text(en, "agent-config-search-deep-seek"), true);
  json_text_field(search, "semantic_scholar_api_key", localized_text(en, "agent-config-search-semantic-scholar"), true);
  ui::vertical_space(8);
  config_save_reload_bar(en, doc, c.config_status, c.client);
}

}  // namespace zelt::panel
