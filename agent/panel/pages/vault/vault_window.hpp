// The vault window: a second, small native window beside the main window that lists the vault's
// secrets for reading and copying only, and can stay on top while the user pastes elsewhere. This
// file holds what the window draws (toolbar, category chips, entry rows) over the shared
// `VaultWindowState`, and what the main window's host does around it each frame: copy the Vault
// page's list in and carry out the window's queued requests (`sync_vault_window`), then act on its
// close request and its pin (`finish_vault_window_frame`). The native window itself is the
// program's (app/vault_window_host.hpp). GUI thread only.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "agent/panel/pages/vault/vault_state.hpp"

namespace zelt::panel {

struct PanelApp;

// Opens the window (the tray's vault item calls this): its status emptied, the page's list
// reloaded, the notice "vault window opened".
void request_vault_window(PanelApp& app);

// Before the window is drawn: the page's entries (or none), load error and fetched values copied
// in; then the queued actions carried out in order. Reload asks the page for its list; CopyValue
// and Reveal fetch the plaintext (the clipboard, the page's values and shown set), a failure
// giving the window "❌ {}"; Hide forgets the value. The lock is held for the copies only, never
// across a request.
void sync_vault_window(PanelApp& app);

// After the window was drawn: a close request closes it ("vault window closed" in the notice); a
// changed pin is stored in the settings and saved ("❌ 保存置顶设置失败: {}" when that fails).
void finish_vault_window_frame(PanelApp& app);

// The window's body for one frame, drawn while the caller holds the state's lock.
void draw_vault_window_body(bool english, VaultWindowState& state);
void draw_vault_window_toolbar(bool english, bool& pinned, std::vector<VaultWindowAction>& actions);
void draw_vault_window_entries(bool english, const std::vector<nlohmann::json>& entries, VaultWindowState& state);

// The window's inner size, its minimum, and where it opens: centred on a monitor of the given
// size (a coordinate below 0 raised to 0), at (120, 120) without one.
inline constexpr int kVaultWindowWidth = 640, kVaultWindowHeight = 620;
inline constexpr int kVaultWindowMinWidth = 420, kVaultWindowMinHeight = 360;
std::pair<int, int> vault_window_position(std::optional<std::pair<int, int>> monitor_size);

}  // namespace zelt::panel
