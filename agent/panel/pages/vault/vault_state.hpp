// The state of the vault page and of the vault window, kept in the application object for the
// whole run. The page state is touched on the GUI thread only. The window's state is shared by the
// main window and the vault window behind its own mutex: the host copies the page's list into it
// and takes the window's queued actions, holding the lock for short copies only and never across
// an agent request.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <functional>

#include <nlohmann/json.hpp>

#include "agent/panel/pages/vault/vault_model.hpp"
#include "base/error.hpp"

namespace zelt::panel {

// Requests the vault window queues for the host, in the order of the clicks.
struct VaultWindowReload {
  bool operator==(const VaultWindowReload&) const = default;
};
struct VaultWindowCopyValue {
  std::string id;
  bool operator==(const VaultWindowCopyValue&) const = default;
};
struct VaultWindowReveal {
  std::string id;
  bool operator==(const VaultWindowReveal&) const = default;
};
struct VaultWindowHide {
  std::string id;
  bool operator==(const VaultWindowHide&) const = default;
};
using VaultWindowAction = std::variant<VaultWindowReload, VaultWindowCopyValue, VaultWindowReveal, VaultWindowHide>;

// What the vault window shows and queues. Plaintext lives only in `window_values` (the page's
// values copied in every frame), never in the log.
struct VaultWindowState {
  std::vector<nlohmann::json> window_entries;
  std::string window_load_error;
  std::string window_status;
  std::vector<VaultWindowAction> window_actions;
  VaultFilter window_filter = VaultFilterAll{};
  std::map<std::string, std::string> window_values;
  std::set<std::string> window_shown;
  bool window_open = false;
  bool window_pinned = false;
  bool window_close_requested = false;
};

// The window state with its lock.
struct SharedVaultWindow {
  std::mutex mu;
  VaultWindowState state;  // guarded by mu
};

// The platform's file dialogs as the backup section calls them: the chosen path, nothing when the
// dialog was cancelled.
using VaultSaveDialog = std::function<Result<std::optional<std::string>>(const std::string& file_name)>;
using VaultOpenDialog = std::function<Result<std::optional<std::string>>()>;

struct VaultPageState {
  // The list and its load.
  bool vault_reload_requested = false;
  std::optional<nlohmann::json> vault_list;
  std::string vault_load_error;
  std::string vault_status;
  std::optional<std::string> vault_pending_delete;
  std::set<std::string> vault_shown;
  std::map<std::string, std::string> vault_values;
  std::map<std::string, VaultEntryDraft> vault_drafts;
  bool vault_restore_armed = false;
  VaultFilter vault_filter = VaultFilterAll{};
  std::string vault_export_password;
  std::string vault_export_confirm;
  std::string vault_import_password;

  // The password generator and the new-secret form.
  std::string gen_length = "16";
  bool gen_uppercase = true;
  bool gen_lowercase = true;
  bool gen_digits = true;
  bool gen_symbols = true;
  bool gen_exclude_ambiguous = true;
  std::string form_password;
  std::string form_username;
  std::string form_note;
  std::string form_category;
  bool form_generated = false;

  // The file dialogs (zenity in the program; a test's own elsewhere).
  VaultSaveDialog save_dialog;
  VaultOpenDialog open_dialog;

  // The separate vault window's state, shared with its drawing.
  std::unique_ptr<SharedVaultWindow> window = std::make_unique<SharedVaultWindow>();
};

// The program's file dialogs.
void install_vault_dialogs(VaultPageState& state);

}  // namespace zelt::panel
