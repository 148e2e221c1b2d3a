// Every vault request the panel sends, each with its outcome in the page state: the list load, the
// plaintext fetch, the entry edits and delete, backup, merge, restore, the password export and
// import, the password generator and the new-secret save. Each is one blocking call of the agent
// client on the GUI thread; a failure becomes the outcome text the page shows ("❌ {}" with the
// client's text, or the fixed text of the action), never an exception. Plaintext values are never
// logged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "agent/panel/api/agent_client.hpp"
#include "agent/panel/pages/vault/vault_state.hpp"

namespace zelt::panel {

// GET /api/vault: a success keeps the reply, empties the load error and the fetched values; a
// failure drops the list and keeps the error text.
void load_vault_list(const AgentClient& client, VaultPageState& state);
// Loads when a reload was asked for (the flag is cleared first) or no list is held.
void load_vault_list_when_needed(const AgentClient& client, VaultPageState& state);

// GET /api/vault/value?id=… (the id percent-encoded, so any id reaches the agent unchanged): the
// entry's plaintext when the reply holds a text "value".
Result<std::optional<std::string>> fetch_vault_value(const AgentClient& client, std::string_view id);

// POST /api/vault/delete and /api/vault/ai_usable: a reload follows whatever the reply.
void delete_vault_entry(const AgentClient& client, VaultPageState& state, const std::string& id);
void set_vault_ai_usable(const AgentClient& client, VaultPageState& state, const std::string& id, bool usable);

enum class VaultTextField { Username, Category, Note };
// POST /api/vault/username, /category or /note with the text as it is: "✅ …已保存" and a reload,
// or "❌ {}".
void save_vault_text_field(const AgentClient& client, VaultPageState& state, VaultTextField field,
                           const std::string& id, const std::string& text);

// The backup row: back up to a file the save dialog picks; merge or restore ("merge" / "restore")
// a file the open dialog picks. A cancelled dialog ends the action with no text.
void back_up_vault(const AgentClient& client, VaultPageState& state);
enum class VaultRestoreMode { Merge, Restore };
void restore_vault_from_file(const AgentClient& client, VaultPageState& state, VaultRestoreMode mode);

// The transfer row: the password export (at least 8 characters, typed twice) to a file, and the
// import of such a file with the import password.
void export_vault_with_password(const AgentClient& client, VaultPageState& state, bool english);
void import_vault_with_password(const AgentClient& client, VaultPageState& state);

// The generator's length text as it is sent: trimmed, an optional "+", decimal digits within 64
// bits; 0 for anything else.
std::uint64_t generator_length(std::string_view text);

// POST /api/vault/generate with the options; a value fills the form (marked generated) and is
// given back for the clipboard.
std::optional<std::string> generate_vault_password(const AgentClient& client, VaultPageState& state, bool english);
// POST /api/vault/add with the form (trimmed; an empty category of a generated password is
// "AI 生成"); a blank password is refused before any request.
void save_new_vault_secret(const AgentClient& client, VaultPageState& state, bool english);

}  // namespace zelt::panel
