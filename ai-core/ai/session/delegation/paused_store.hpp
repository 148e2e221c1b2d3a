// The paused-delegation file of a conversation: the session's paused scenes kept on disk as
// `ai/delegations/paused-<conversation id>.json` under the data directory, so that paused work
// survives a restart and a switch between conversations. One compact JSON object (PausedFile,
// paused_item.hpp), its items sorted by key, written through a temporary file and a rename.
// Only the session's driver thread calls these; the file has no lock file.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ai/session/delegation/paused_delegation.hpp"
#include "base/error.hpp"

namespace zelt::delegation {

// The file of `conversation_id`; none when the id is empty, longer than 128 bytes or holds a
// character other than an ASCII letter, digit, "-", "." or "_" (the id names the file).
std::optional<std::filesystem::path> paused_delegations_path(std::string_view conversation_id);

// Writes `scenes` as the file of `conversation_id` (stamped with the local time); an empty table
// deletes the file. Fails, without touching any file, on an id the path rule refuses
// ("非法会话 id `{}`，拒绝写暂停委派"), and with the texts of a failed deletion, folder creation
// or write.
Result<void> save_paused_delegations(std::string_view conversation_id, const PausedDelegationTable& scenes);

// The paused scenes stored for `conversation_id`, each with a fresh control block and an empty
// no-progress tracker. Never fails: a refused id or a missing file give an empty table silently;
// an unreadable, corrupt or other-version file gives one with a WARN line under "ai.delegation".
// Items with a blank key or agent id are dropped; of two items with one key the later wins.
PausedDelegationTable load_paused_delegations(std::string_view conversation_id);

// The first scene, in the order of `keys`, whose key is in `scenes`; none when there is none.
const PausedDelegation* find_first_paused(std::span<const std::string> keys, const PausedDelegationTable& scenes);

}  // namespace zelt::delegation
