// The terminal's commands that look at and steer the `serve` of this data directory through the
// admin client (admin_client.hpp): chat-user pairing, the remote channels, skills, conversations
// and scheduled tasks; and the local ones of the same family: `open` (the admin page in the
// browser, starting the server when needed), `env` (paths and the records' settings), `keys show`
// and the installed version folders. Each prints as it goes and gives the one error text for the
// command line to report. The main thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace zelt::commands {

enum class PairAction { Status, Approve, ApproveAll, Reject, Revoke };

// `pair` (Status), `pair approve ID…` (the argument split at commas and white space, one request
// per id; approved and failed ids printed on their own streams, success whatever they were),
// `pair approve-all`, `pair reject ID` and `pair revoke ID` (the argument whole).
Result<void> run_pair(PairAction action, std::string_view id = {});

// The ids of a `pair approve` argument: split at commas and Unicode white space, empty pieces
// dropped.
std::vector<std::string> pairing_ids(std::string_view argument);

// The channel table from the configuration, then the pairing state, or the not-running hint after
// "○ ". Always succeeds.
Result<void> run_channels();

Result<void> run_skills_list();
Result<void> run_skills_toggle(std::string_view id, bool enabled);
Result<void> run_skills_delete(std::string_view id);

// The agent's conversation list, or with `delete_id` that conversation's deletion (the agent not
// sent).
Result<void> run_conversations(std::string_view agent, const std::optional<std::string>& delete_id);

Result<void> run_tasks_list();
// POST /api/tasks with {action, id} (`enabled` for "toggle", `limit` for "history").
Result<void> run_tasks_action(std::string_view action, std::string_view id, std::optional<bool> enabled = {},
                              std::optional<std::uint64_t> limit = {});

// Starts the server when it does not answer, prints the admin page's address and opens it with
// the desktop's opener (an argument list, not waited for).
Result<void> run_open();

// The overview of the records this client uses: the service address, the program, the folders,
// and the bind, tokens (masked) and TLS files as the variables would name them.
Result<void> run_env();

// The keys folder, the two tokens masked and the seven key files.
Result<void> run_keys_show();

Result<void> run_update_list();
// Points `current` at `dir`; prints nothing but the error when that fails.
Result<void> run_update_switch(const std::filesystem::path& dir);

}  // namespace zelt::commands
