// The panel's one application object: the settings, the agent client, the configuration document
// the pages edit, the Chat page's state, the close state of the window, and the page
// state of the pages built so far. The GUI loop owns it for the whole run; every operation here
// runs on the GUI thread and may block it for an agent request (the client's 120 s at most).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/core/update/update_controller.hpp"
#include "agent/panel/api/agent_client.hpp"
#include "agent/panel/app/panel_settings.hpp"
#include "agent/panel/config_ui/channels_page.hpp"
#include "agent/panel/config_ui/connect_page.hpp"
#include "agent/panel/config_ui/extensions_page.hpp"
#include "agent/panel/config_ui/memory_page.hpp"
#include "agent/panel/config_ui/permissions_page.hpp"
#include "agent/panel/config_ui/souls_page.hpp"
#include "agent/panel/config_ui/skills_page.hpp"
#include "agent/panel/config_ui/tools_page.hpp"
#include "agent/panel/pages/board_page.hpp"
#include "agent/panel/pages/files_page.hpp"
#include "agent/panel/pages/keys_page.hpp"
#include "agent/panel/pages/knowledge_page.hpp"
#include "agent/panel/pages/tasks_page.hpp"
#include "agent/panel/pages/vault/vault_state.hpp"
#include "agent/panel/pages/chat/chat_state.hpp"
#include "agent/panel/tray/panel_tray.hpp"
#include "base/error.hpp"

namespace zelt::panel {

// The 18 pages in the order of the navigation row.
enum class PanelPage : std::uint8_t {
  Chat, Models, Souls, Perms, Keys, Search, Skills, Tools, Board,
  Tasks, Ext, Memory, Knowledge, Channels, Email, Connect, Files, Vault,
};
inline constexpr std::size_t kPageCount = 18;

// The message key of each page's tab, by page value.
inline constexpr std::array<std::string_view, kPageCount> kPageLabelKeys = {
    "agent-Panel-app-chat",     "agent-Panel-app-models",   "agent-Panel-app-souls",   "agent-Panel-app-perms",
    "agent-Panel-app-keys",     "agent-Panel-app-search",   "agent-Panel-app-skills",  "agent-Panel-app-tools",
    "agent-Panel-app-board",    "agent-Panel-app-tasks",    "agent-Panel-app-ext",     "agent-Panel-app-memory",
    "agent-Panel-app-knowledge", "agent-Panel-app-channels", "agent-Panel-app-email",  "agent-Panel-app-connect",
    "agent-Panel-app-files",    "agent-Vault-render-vault"};

// The page's name in English words ("Models"), as the widget dump names it.
std::string_view page_name(PanelPage page);

// What the GUI loop does for the window; the program's is GLFW's, the tests' a record.
class WindowControl {
 public:
  virtual ~WindowControl() = default;
  // The user asked the window to close (its close button) since the last frame.
  virtual bool close_requested() = 0;
  // Keeps the window open after a close request.
  virtual void cancel_close() = 0;
  // Closes the window; the GUI loop ends after this frame.
  virtual void close() = 0;
  // Minimises the window (before it hides to the tray).
  virtual void minimise() {}
  // Makes the window visible, out of the minimised state, and gives it the focus.
  virtual void show_and_focus() {}
};

struct PanelApp {
  PanelSettings settings;
  AgentClient client;

  std::string chat_notice;  // the yellow notice line under the top row
  std::string font_warning;
  std::optional<std::string> locale;
  bool is_english = true;

  PanelPage current_page = PanelPage::Chat;
  PanelPage previous_page = PanelPage::Chat;

  // The Chat page: its lists and switches, loaded from the agent at start-up and after a
  // reconnection, and the running chat job.
  ChatPageState chat;

  // The configuration document the configuration pages edit (Part of every configuration page).
  nlohmann::json config_doc = nlohmann::json::object();
  bool config_loaded = false;
  std::string config_status;

  // Models page.
  std::size_t selected_api_profile = 0;
  std::string test_result;  // shared with the Email page

  // Connect page.
  ConnectPageState connect;

  // Tools page.
  ToolsPageState tools;

  // The work pages: keys, task board, tasks, knowledge and project files.
  KeysPageState keys;
  BoardPageState board;
  TasksPageState tasks;
  KnowledgePageState knowledge;
  FilesPageState files;

  // Permissions page.
  PermissionsPageState perms;

  // Vault page and the vault window.
  VaultPageState vault;

  // Extensions page.
  ExtensionsPageState ext;

  // Souls page.
  SoulsPageState souls;

  // Skills page.
  SkillsPageState skills;
  // Channels page.
  ChannelsPageState channels;

  // Memory page.
  MemoryPageState memory;

  // Close state.
  bool close_dialog_open = false;
  bool close_remember = false;
  std::string close_error;
  bool closing = false;
  bool close_sent = false;
  // The tray, made once on the first frame by `load_tray` (the program's; none in tests that build
  // the object by hand). While it exists the close button hides the window to it.
  std::function<std::optional<PanelTray>()> load_tray;
  std::optional<PanelTray> tray_handle;
  bool tray_started = false;
  bool hidden_to_tray = false;
  bool has_tray() const { return tray_handle.has_value(); }

  // Stops the agent's server at "{host}:{port}"; `core::stop_serve` in the program.
  std::function<Result<void>(const std::string& bind)> stop_agent;

  // The self-update of the panel's programs, set up at creation (none in tests that build the
  // object by hand); its prompts are drawn every frame.
  std::optional<core::UpdateController> updates;
};

// The object for the program: settings from `panel.json`, the client from them, the language from
// `app.json` (its `locale_tag`, else its word mapped to "zh-CN" / "en-US"; English without the
// file), made current; then the agent list and the chat metadata. `font_warning` as the fonts
// gave it.
PanelApp create_panel_app(std::string font_warning);

// The language tag `app.json` holds: `locale_tag` when set, else the stored word as a tag.
std::string stored_locale_tag();

// Loads the configuration document once it is needed and until a load succeeds.
void ensure_config_loaded(PanelApp& app);
// The agents offered (those with a text id and name; the first becomes the active agent when the
// active one is not among them), then the topic list. A failed request keeps the lists.
void reload_agent_list(PanelApp& app);
// The chat settings from /api/chat/meta: the enabled profiles, the profile (only when none is
// chosen), the two switches, the project folder, and the agent and topic the agent remembers. A
// failure changes nothing.
void load_chat_meta(PanelApp& app);
// The topics of the active agent, labelled "★ " (the current one) "[channel] title". A failure
// keeps the list.
void refresh_conversations(PanelApp& app);
// Opens the topic `id`: the shown conversation becomes its stored messages (empty on a failure).
void open_conversation(PanelApp& app, const std::string& id);

// After the connection settings changed: writes `panel.json`, then `renew_agent_client`.
void reconnect_agent(PanelApp& app);
// Makes a new client from the settings, forgets every cached agent reply (so each page loads again
// when next drawn), reloads the chat lists and, on the next configuration page, the configuration.
// Also after a new key set was generated, which leaves `panel.json` alone.
void renew_agent_client(PanelApp& app);

// The exit procedure: one close command to the window, guarded by `closing`; `stop_agent` first
// stops the local server (a failure keeps the window and opens the close dialog with the error);
// `remember` stores the choice as the close mode.
void request_exit(PanelApp& app, WindowControl& window, bool stop_agent, bool remember);

// After the update prompts scheduled an install: the exit, stopping the agent's server first when it
// runs on this machine (a loopback `agent_host`); nothing while an exit is under way.
void handle_update_exit(PanelApp& app, WindowControl& window);

// Switches the interface language to `tag` ("zh-CN" is Chinese, any other tag English): stored in
// app.json (its `auto_start` kept), made the current locale, the agent's prompt language set in the
// local configuration and, when the document is loaded, in it and sent to the agent; then the agent
// list is reloaded and the notice says so. The current language and tag change nothing.
void set_ui_locale(PanelApp& app, const std::string& tag);
void set_ui_english(PanelApp& app, bool english);

// What the window's close button (and the control port's quit) lead to by the close mode.
void handle_close_button(PanelApp& app, WindowControl& window);
void handle_quit_command(PanelApp& app, WindowControl& window);

}  // namespace zelt::panel
