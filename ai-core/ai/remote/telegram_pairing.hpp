// Chat pairing: direct-message users of the chat bots (Telegram private chats, Discord, personal
// WeChat, WhatsApp) must be approved before their messages reach an agent. Approved and pending
// users live in `telegram_pairing.json` in the `ai` folder of the data directory, shared by every
// process of that data directory: each operation loads the file anew, under the sibling
// `telegram_pairing.json.lock` (waited for without a time limit) and then the runtime's pairing
// mutex, and keeps no copy between operations. Also the in-memory table of who started each
// source's current turn, which decides who may answer its confirmations.
//
// Any thread; every operation may block on the locks and none reports an error to its caller
// (a failed save is logged under "telegram.pairing"). Nothing is sent to a chat from here.
#pragma once

#include <functional>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ai/remote/remote_state_records.hpp"

namespace zelt::config {
struct AiConfig;
}

namespace zelt::session {
struct RemoteRuntime;
}

namespace zelt::remote {

// `ai/telegram_pairing.json` in the data directory.
std::filesystem::path pairing_store_path();

// The store in the file: empty when it is missing or is not a store (both members required,
// arrays of strings); entries without a colon get "telegram:", and a user both approved and
// pending counts as approved. Nothing is logged and the file is left as it is. Callers that
// change the store hold the critical section (with_pairing_store).
PairingStore load_pairing_store();

// Writes the store pretty-printed (two spaces, `approved` first) through
// `telegram_pairing.json.tmp` renamed over the file; failures are logged under
// "telegram.pairing" and otherwise ignored.
void save_pairing_store(const PairingStore& store);

// The pairing user id of a chat whose users pair: "telegram:" with a non-zero signed 64-bit
// decimal (written back plainly, so "+007" is 7), or "discord-dm:", "discord:", "ilink:",
// "whatsapp:" with a non-blank (trimmed) id. Nothing for every other source. `source` is trimmed.
std::optional<std::string> pairing_user_of_source(std::string_view source);

// Whether the team chat rooms, which sit above this library, put `source` in an open channel of an
// organisation of `config`'s project; such sources need no pairing. The team rooms install the
// check at start-up (an empty one: none); until then no source passes this way and pairing is
// asked, the safe side.
using OpenTeamChannelCheck = std::function<bool(const config::AiConfig& config, std::string_view source)>;
void install_open_team_channel_check(OpenTeamChannelCheck check);
bool org_channel_is_open(const config::AiConfig& config, std::string_view source);

// The gate of inbound chat messages: nothing lets the message pass (pairing off, an open
// organisation channel, a source without a pairing user, an approved user); otherwise the reply
// to send instead: the reminder "⏳ 等待批准。id: {}" for a pending user, else the request
// "🔐 需配对。id: {}\n管理员发：/pair 或 /pair {}" after the user was added to `pending`.
std::optional<std::string> check_sender_pairing(const config::AiConfig& config, std::string_view source);

// The administration, each on the user text as typed (normalize_pairing_user). Approve: true
// unless the id is blank (a user may be approved before asking). Reject: whether a pending request
// went. Revoke: whether an approved user went (a pending one stays). Each saves only when it
// changed something.
bool approve_pairing(std::string_view user);
bool reject_pairing(std::string_view user);
bool revoke_pairing(std::string_view user);
// Moves every pending user to `approved`; how many.
std::size_t approve_all_pairings();

// The pending and the approved users, sorted byte-wise.
std::vector<std::string> pending_pairings();
std::vector<std::string> approved_pairings();
// The store as the file holds it now, loaded inside the critical section (its sets are sorted).
PairingStore read_pairing_store();
// {"pending": [...], "approved": [...]}, both sorted, in this order.
nlohmann::ordered_json pairing_status();
// "暂无待批准会话。", or "待批准：", one "{n}. {id}" line per pending user and
// "批准：/pair 1  或 /pair all", joined by line feeds.
std::string pending_pairings_text();

// Whether the normalised user is approved.
bool is_pairing_approved(std::string_view user);
// Whether `source` is a direct-message chat ("telegram:" with a positive id, "discord-dm:",
// "ilink:", "whatsapp:"; never a group or a "discord:" channel) whose pairing user is approved.
bool is_paired_source(std::string_view source);

// Records `sender` as the one who started `source`'s current turn (both trimmed; nothing when
// either is blank, or while the source is busy with a turn whose phase is not idle). A new source
// arriving at kTurnInitiatorLimit entries empties the table first.
inline constexpr std::size_t kTurnInitiatorLimit = 1024;
void record_turn_initiator(session::RemoteRuntime& runtime, std::string_view source, std::string_view sender);
// Whether the recorded starter of `source`'s turn is exactly `sender` (both trimmed).
bool is_turn_initiator(const session::RemoteRuntime& runtime, std::string_view source, std::string_view sender);

}  // namespace zelt::remote
