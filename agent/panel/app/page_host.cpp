#include "agent/panel/app/page_host.hpp"

#include <nlohmann/json.hpp>

#include "agent/panel/app/panel_app.hpp"
#include "agent/panel/config_ui/channels_page.hpp"
#include "agent/panel/config_ui/connect_page.hpp"
#include "agent/panel/config_ui/email_page.hpp"
#include "agent/panel/config_ui/extensions_page.hpp"
#include "agent/panel/config_ui/memory_page.hpp"
#include "agent/panel/config_ui/models_page.hpp"
#include "agent/panel/config_ui/permissions_page.hpp"
#include "agent/panel/config_ui/search_page.hpp"
#include "agent/panel/config_ui/skills_page.hpp"
#include "agent/panel/config_ui/souls_page.hpp"
#include "agent/panel/config_ui/tools_page.hpp"
#include "agent/panel/pages/board_page.hpp"
#include "agent/panel/pages/files_page.hpp"
#include "agent/panel/pages/keys_page.hpp"
#include "agent/panel/pages/knowledge_page.hpp"
#include "agent/panel/pages/tasks_page.hpp"
#include "agent/panel/pages/vault/vault_page.hpp"
#include "agent/panel/pages/chat/chat_page.hpp"
#include "agent/panel/ui/panel_text.hpp"
#include "agent/panel/ui/widgets.hpp"

namespace zelt::panel {

ConfigPageContext config_page_context(PanelApp& app) {
  return ConfigPageContext{app.client,      app.config_doc,           app.settings,  app.config_status,
                           app.selected_api_profile, app.test_result, app.is_english};
}

void draw_page(PanelApp& app) {
  switch (app.current_page) {
    case PanelPage::Chat:
      draw_chat_page(app);
      return;
    case PanelPage::Models: {
      ensure_config_loaded(app);
      ConfigPageContext context = config_page_context(app);
      draw_models_page(context);
      return;
    }
    case PanelPage::Search: {
      ensure_config_loaded(app);
      ConfigPageContext context = config_page_context(app);
      draw_search_page(context);
      return;
    }
    case PanelPage::Tools: {
      ensure_config_loaded(app);
      ensure_tool_catalogue(app.client, app.tools);
      ConfigPageContext context = config_page_context(app);
      draw_tools_page(context, app.tools);
      return;
    }
    case PanelPage::Perms: {
      ensure_config_loaded(app);
      ConfigPageContext context = config_page_context(app);
      draw_permissions_page(context, app.perms);
      return;
    }
    case PanelPage::Skills: {
      ConfigPageContext context = config_page_context(app);
      draw_skills_page(context, app.skills);
      return;
    }
    case PanelPage::Ext: {
      ConfigPageContext context = config_page_context(app);
      draw_extensions_page(context, app.ext);
      return;
    }
    case PanelPage::Connect: {
      ensure_config_loaded(app);
      ConfigPageContext context = config_page_context(app);
      draw_connect_page(context, app.connect, app.updates ? &*app.updates : nullptr);
      if (app.connect.connection_changed) {
        app.connect.connection_changed = false;
        reconnect_agent(app);
      }
      return;
    }
    case PanelPage::Keys:
      if (draw_keys_page(app.client, app.is_english, app.keys)) renew_agent_client(app);
      return;
    case PanelPage::Board:
      draw_board_page(app.client, app.is_english, app.board);
      return;
    case PanelPage::Tasks:
      draw_tasks_page(app.client, app.is_english, app.tasks);
      return;
    case PanelPage::Knowledge:
      draw_knowledge_page(app.client, app.is_english, app.knowledge);
      return;
    case PanelPage::Files:
      draw_files_page(app.client, app.is_english, app.files);
      return;
    case PanelPage::Vault:
      draw_vault_page(app);
      return;
    case PanelPage::Souls: {
      ensure_config_loaded(app);
      ConfigPageContext context = config_page_context(app);
      draw_souls_page(context, app.souls);
      return;
    }
    case PanelPage::Memory: {
      ensure_config_loaded(app);
      ConfigPageContext context = config_page_context(app);
      draw_memory_page(context, app.memory);
      return;
    }
    case PanelPage::Channels: {
      ensure_config_loaded(app);
      ConfigPageContext context = config_page_context(app);
      draw_channels_page(context, app.channels);
      return;
    }
    case PanelPage::Email: {
      ensure_config_loaded(app);
      ConfigPageContext context = config_page_context(app);
      draw_email_page(context);
      return;
    }
  }
}

void config_save_buttons(bool english, nlohmann::json& document, std::string& status, const AgentClient& client) {
  if (ui::button(localized_text(english, "agent-config-save-config"), "save_config")) {
    auto saved = api_save_full_config(client, document);
    status = saved ? localized_text(english, "agent-config-saved")
                   : localized_text_args(english, "agent-config-save-failed", {{"error", saved.error().message}});
  }
  ui::same_line();
  if (ui::button(localized_text(english, "agent-config-reload"), "reload_config")) {
    auto loaded = api_get_full_config(client);
    if (loaded) {
      document = *std::move(loaded);
      status = localized_text(english, "agent-config-reloaded");
    } else {
      status = localized_text_args(english, "agent-config-load-failed", {{"error", loaded.error().message}});
    }
  }
}

void config_save_reload_bar(bool english, nlohmann::json& document, std::string& status, const AgentClient& client) {
  config_save_buttons(english, document, status, client);
  if (!status.empty()) {
    ui::same_line();
    ui::label(status);
  }
}

}  // namespace zelt::panel
