// The panel's own settings file `panel.json` in the data directory: how to reach the agent (host,
// port, TLS, the two tokens, the client certificate), what exiting the panel does to the agent's
// server, and whether the vault window stays on top. Read at start-up; the in-memory record is the
// truth afterwards and is written back after an explicit user action. The file holds both tokens:
// it is written with mode 0600, and an unreadable one is copied aside (`panel.json.corrupt.bak`)
// before the defaults are used, so a later save never destroys the only copy. UI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/record/record.hpp"

namespace zelt::panel {

enum class GuiCloseMode { Ask, GuiOnly, StopDaemon };
constexpr auto record_words(record::of<GuiCloseMode>) {
  return record::words<GuiCloseMode>("GuiCloseMode", "ask", "gui_only", "stop_daemon");
}

struct PanelSettings {
  std::string agent_host = "127.0.0.1";
  std::uint16_t agent_port = 9876;
  bool agent_use_tls = false;
  std::string api_token;
  std::string admin_token;
  std::string tls_client_cert;
  std::string tls_client_key;
  GuiCloseMode gui_close_mode = GuiCloseMode::Ask;
  bool vault_window_pinned = false;
  bool operator==(const PanelSettings&) const = default;
};
constexpr auto record_fields(record::of<PanelSettings>) {
  using R = PanelSettings;
  return record::describe<R>("PanelSettings", record::defaults, record::field("agent_host", &R::agent_host),
                             record::field("agent_port", &R::agent_port),
                             record::field("agent_use_tls", &R::agent_use_tls),
                             record::field("api_token", &R::api_token), record::field("admin_token", &R::admin_token),
                             record::field("tls_client_cert", &R::tls_client_cert),
                             record::field("tls_client_key", &R::tls_client_key),
                             record::field("gui_close_mode", &R::gui_close_mode),
                             record::field("vault_window_pinned", &R::vault_window_pinned));
}

// The record of one whole text: one object (keys in any order, unknown keys skipped, a key twice,
// a wrong type, a value nested past the limit or anything but white space after it refused).
Result<PanelSettings> parse_panel_settings(std::string_view text);

// `panel.json`, after copying an earlier installation's file there when the data directory has
// none; the defaults when it is missing or unreadable (an unreadable one copied aside). Never fails.
PanelSettings load_panel_settings();

// Writes the whole record (two-space indentation, fields in declaration order, no final line
// break) with mode 0600 through a temporary file. Gives the folder's or the write's error.
Result<void> save_panel_settings(const PanelSettings& settings);

// "{host}:{port}" with the host trimmed: the bind address of the agent's server.
std::string settings_bind_address(const PanelSettings& settings);

}  // namespace zelt::panel
