// The Vault page of the main window: the heading, the reload row, the backup and restore section,
// the password generator and the new-secret form, then the list of the agent's secrets with the
// category chips and, per entry, its reference, copy, show and delete controls and the username,
// category, note and AI-use editors. Every change goes through the agent's `/api/vault` routes
// (vault_requests.hpp). Drawn every frame on the GUI thread; a press sends its request in the same
// frame and blocks it until the reply.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "agent/panel/pages/vault/vault_model.hpp"
#include "agent/panel/pages/vault/vault_state.hpp"

namespace zelt::panel {

struct PanelApp;

// The whole page, in its order.
void draw_vault_page(PanelApp& app);

// The reload button (a press sets `reload`) and its hint.
void draw_vault_reload_row(bool english, bool& reload);

// The filter chips into the caller's wrapping row: All, AI, Uncategorized, then one per category,
// each with its count; a click sets `filter`. `id_prefix` keeps the page's and the window's apart.
void draw_vault_filter_chips(bool english, VaultFilter& filter, const VaultCategorySummary& summary,
                             std::string_view id_prefix);

// Below a load: the empty text, or the chips bound to `filter` (a category that vanished falls
// back to All) and then the no-entries text or the kept entries, drawn by `rows` in a vertical
// scroll area. The page and the vault window share it, each with its own filter.
void draw_vault_filtered_list(bool english, const std::vector<nlohmann::json>& entries, VaultFilter& filter,
                              std::string_view id_prefix,
                              const std::function<void(const std::vector<nlohmann::json>&)>& rows);

// The list step: the load when needed, the load error, the empty text, the chips and the entries.
void draw_vault_list(PanelApp& app);

// The rows of the kept entries; the presses are carried out once the list is drawn.
void draw_vault_entries(const std::vector<nlohmann::json>& entries, bool english, PanelApp& app);

// The backup section's body: the backup row (backup, merge, two-step restore) and the transfer
// row (password export and import).
void draw_vault_backup_section(bool english, PanelApp& app);

// The generator section's body (length, options, generate, the page's status line) and the five
// rows of the new-secret form.
void draw_password_generator(bool english, PanelApp& app);
void draw_vault_new_secret_form(bool english, PanelApp& app);

}  // namespace zelt::panel
