#include "agent/panel/app/panel_app.hpp"

#include "agent/core/app_preferences.hpp"
#include "agent/core/program_version.hpp"
#include "agent/core/serve_control.hpp"
#include "agent/core/update/update_address.hpp"
#include "agent/panel/app/startup_hooks.hpp"
#include "agent/panel/ui/panel_text.hpp"
#include "base/utf8.hpp"
#include "i18n/localisation.hpp"

namespace zelt::panel {

using nlohmann::json;

namespace {

constexpr std::array<std::string_view, kPageCount> kPageNames = {
    "Chat",  "Models", "Souls",  "Perms",     "Keys",     "Search", "Skills",  "Tools", "Board",
    "Tasks", "Ext",    "Memory", "Knowledge", "Channels", "Email",  "Connect", "Files", "Vault"};

std::optional<std::string> text_of(const json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

bool has_agent(const ChatPageState& chat, std::string_view id) {
  for (const AgentChoice& agent : chat.agents)
    if (agent.id == id) return true;
  return false;
}

}  // namespace

std::string_view page_name(PanelPage page) { return kPageNames[static_cast<std::size_t>(page)]; }

std::string stored_locale_tag() {
  const core::AppPreferences preferences = core::load_app_preferences();
  if (preferences.locale_tag && i18n::LanguageTag::parse(*preferences.locale_tag)) return *preferences.locale_tag;
  // The stored word is lower case ("zh-cn"); the tag is "zh-CN", so a Chinese choice survives a
  // restart.
  return preferences.locale == core::Locale::ZhCn ? "zh-CN" : "en-US";
}

PanelApp create_panel_app(std::string font_warning) {
  PanelApp app;
  app.font_warning = std::move(font_warning);
  app.settings = load_panel_settings();
  app.client = agent_client_from_settings(app.settings);

  const std::string tag = stored_locale_tag();
  if (auto parsed = i18n::LanguageTag::parse(tag)) i18n::set_current_locale(*parsed);
  app.is_english = tag != "zh-CN";
  app.locale = tag;

  app.stop_agent = [](const std::string& bind) -> Result<void> {
    auto stopped = core::stop_serve(bind);
    if (!stopped) return std::unexpected(stopped.error());
    return {};
  };
  install_connect_services(app.connect);
  install_permissions_services(app.perms);
  install_vault_dialogs(app.vault);
  app.vault.window->state.window_pinned = app.settings.vault_window_pinned;
  reload_agent_list(app);
  load_chat_meta(app);
  app.updates.emplace(std::string(core::kProgramVersion));
  init_update_controller(*app.updates);
  return app;
}

void ensure_config_loaded(PanelApp& app) {
  if (app.config_loaded) return;
  auto document = api_get_full_config(app.client);
  if (!document) {
    app.config_status = localized_text(app.is_english, "agent-Panel-app-load-failed") + " " + document.error().message;
    return;
  }
  app.config_doc = *std::move(document);
  app.config_loaded = true;
  app.config_status = localized_text(app.is_english, "agent-Panel-app-loaded");
}

void reload_agent_list(PanelApp& app) {
  ChatPageState& chat = app.chat;
  // Until the agent serves /api/agents it answers 404 with a body that is not a list: the lists
  // stay empty as for any failure.
  if (auto items = api_list_agents(app.client)) {
    chat.agents.clear();
    chat.agent_prompts.clear();
    for (const json& item : *items) {
      auto id = text_of(item, "id");
      auto name = text_of(item, "name");
      if (!id || !name) continue;
      chat.agents.push_back({*id, *name});
      if (auto prompt = text_of(item, "system_prompt")) chat.agent_prompts.push_back({*id, *name, *prompt});
    }
    if (!chat.agents.empty() && !has_agent(chat, chat.active_agent_id)) chat.active_agent_id = chat.agents.front().id;
  }
  refresh_conversations(app);
}

void load_chat_meta(PanelApp& app) {
  ChatPageState& chat = app.chat;
  auto meta = api_get_chat_meta(app.client);
  if (!meta || !meta->is_object()) return;
  chat.api_profiles.clear();
  if (const auto it = meta->find("api_profiles"); it != meta->end() && it->is_array()) {
    for (const json& p : *it) {
      auto id = text_of(p, "id");
      const auto enabled = p.is_object() ? p.find("enabled") : p.end();
      const bool off = p.is_object() && enabled != p.end() && enabled->is_boolean() && !enabled->get<bool>();
      if (id && !off) chat.api_profiles.push_back({*id, text_of(p, "name").value_or(""), text_of(p, "model").value_or("")});
    }
  }
  if (chat.active_api_id.empty())
    if (auto active = text_of(*meta, "active_api_id")) chat.active_api_id = *active;
  const auto flag = [&](const char* key, bool fallback) {
    const auto it = meta->find(key);
    return it != meta->end() && it->is_boolean() ? it->get<bool>() : fallback;
  };
  chat.streaming_enabled = flag("streaming_enabled", true);
  chat.plan_first_enabled = flag("plan_first_enabled", false);
  chat.project_root = text_of(*meta, "project_root").value_or("");
  if (chat.active_agent_id == "assistant" || chat.agents.empty() || !has_agent(chat, chat.active_agent_id)) {
    auto active = text_of(*meta, "active_agent_id");
    if (active && !active->empty() && has_agent(chat, *active)) chat.active_agent_id = *active;
  }
  if (chat.current_conversation_id.empty()) {
    if (const auto it = meta->find("active_conversation"); it != meta->end() && it->is_object()) {
      auto agent = text_of(*it, "agent_id");
      auto id = text_of(*it, "conversation_id");
      if (agent && *agent == chat.active_agent_id && id) chat.current_conversation_id = *id;
    }
  }
}

void refresh_conversations(PanelApp& app) {
  auto items = list_agent_conversations(app.client, app.chat.active_agent_id);
  if (!items) return;
  std::vector<TopicEntry>& topics = app.chat.conversations;
  topics.clear();
  for (const json& item : *items) {
    auto id = text_of(item, "id");
    auto title = text_of(item, "title");
    if (!id || !title) continue;
    const auto current = item.find("current");
    const bool is_current = current != item.end() && current->is_boolean() && current->get<bool>();
    topics.push_back(
        {*id, std::string(is_current ? "★ " : "") + "[" + text_of(item, "channel").value_or("") + "] " + *title});
  }
}

void open_conversation(PanelApp& app, const std::string& id) {
  app.chat.current_conversation_id = id;
  app.chat.chat_messages.clear();
  if (auto lines = load_conversation_messages(app.client, id))
    for (auto& [role, text] : *lines) app.chat.chat_messages.push_back({std::move(role), std::move(text)});
}

void reconnect_agent(PanelApp& app) {
  (void)save_panel_settings(app.settings);
  renew_agent_client(app);
}

void renew_agent_client(PanelApp& app) {
  app.client = agent_client_from_settings(app.settings);
  app.connect.forget_agent();
  app.channels.forget_agent();
  app.tools.forget_agent();
  app.ext.forget_agent();
  app.skills.forget_agent();
  app.board.board_reply.reset();
  app.tasks.tasks_reply.reset();
  app.knowledge.knowledge_reply.reset();
  reload_agent_list(app);
  load_chat_meta(app);
  app.config_loaded = false;
}

void request_exit(PanelApp& app, WindowControl& window, bool stop_agent, bool remember) {
  if (app.closing) return;
  app.closing = true;
  if (remember) {
    app.settings.gui_close_mode = stop_agent ? GuiCloseMode::StopDaemon : GuiCloseMode::GuiOnly;
    (void)save_panel_settings(app.settings);
  }
  if (stop_agent) {
    auto stopped = app.stop_agent ? app.stop_agent(settings_bind_address(app.settings)) : Result<void>{};
    if (!stopped) {
      app.close_error = stopped.error().message;
      app.closing = false;
      app.close_dialog_open = true;
      return;
    }
    app.close_error.clear();
  }
  app.close_sent = true;
  app.close_dialog_open = false;
  window.close();
}

void handle_update_exit(PanelApp& app, WindowControl& window) {
  if (app.closing) return;
  request_exit(app, window, core::is_local_update_host(base::trim_unicode_space(app.settings.agent_host)), false);
}

void set_ui_locale(PanelApp& app, const std::string& tag) {
  const bool english = tag != "zh-CN";
  if (english == app.is_english && app.locale == tag) return;
  app.is_english = english;
  app.locale = tag;
  core::AppPreferences preferences = core::load_app_preferences();
  preferences.locale = english ? core::Locale::EnUs : core::Locale::ZhCn;
  preferences.locale_tag = tag;
  (void)core::save_app_preferences(preferences);
  if (auto parsed = i18n::LanguageTag::parse(tag)) i18n::set_current_locale(*parsed);
  core::store_prompt_language(preferences.locale);
  if (app.config_loaded) {
    if (app.config_doc.is_object()) app.config_doc["prompt_language"] = english ? "en" : "zh";
    (void)api_save_full_config(app.client, app.config_doc);
  }
  reload_agent_list(app);
  app.chat_notice = localized_text(app.is_english, "common-status-locale-changed");
}

void set_ui_english(PanelApp& app, bool english) {
  set_ui_locale(app, (english ? i18n::en_us_tag() : i18n::zh_cn_tag()).text());
}

void handle_close_button(PanelApp& app, WindowControl& window) {
  if (app.closing || app.close_sent || !window.close_requested()) return;
  switch (app.settings.gui_close_mode) {
    case GuiCloseMode::Ask:
      window.cancel_close();
      app.close_dialog_open = true;
      break;
    case GuiCloseMode::GuiOnly:
      app.closing = true;
      app.close_sent = true;
      app.close_dialog_open = false;
      window.close();
      break;
    case GuiCloseMode::StopDaemon:
      window.cancel_close();
      request_exit(app, window, true, false);
      break;
  }
}

void handle_quit_command(PanelApp& app, WindowControl& window) {
  if (app.closing) return;
  // The control port's quit does not ask, whatever the close mode.
  request_exit(app, window, app.settings.gui_close_mode == GuiCloseMode::StopDaemon, false);
}

}  // namespace zelt::panel
