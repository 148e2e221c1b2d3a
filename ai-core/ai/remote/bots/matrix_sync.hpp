// The Matrix bot: follows the rooms its account has joined through the long-polling sync of the
// client-server API and answers every new plain-text message of another user, each on a worker
// thread of its own that runs the inbound handling and sends the reply into the room. The sync
// position is kept per homeserver and token in the cursor store, so a restart goes on where the
// last process stopped instead of answering the rooms' history again. The bot's own user id comes
// from the settings, else from the homeserver (`/account/whoami`), so its replies never count as
// new messages. Logs under "matrix".
#pragma once

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ai/remote/bots/bot_inbound.hpp"

namespace zelt::http {
class HttpClient;
}

namespace zelt::remote {

// What start_matrix_bot gives the bot: the homeserver without trailing "/", the access token and
// the own user id (may be empty), all trimmed.
struct MatrixBotSettings {
  std::string homeserver;
  std::string access_token;
  std::string user_id;
};

// After a sync or a user id lookup that failed, the loop waits this long.
inline constexpr std::chrono::seconds kMatrixFailurePause{5};

struct MatrixMessage {
  std::string room_id;
  std::string sender;
  std::string body;
  std::optional<std::string> event_id;
  bool operator==(const MatrixMessage&) const = default;
};

// What one sync reply says: the position to sync from next ("next_batch"; may be empty) and the
// "m.text" messages of other users than `own_user_id` in the joined rooms, rooms in ascending
// order of id, events in timeline order. Whether a message was handed on before is not looked at.
struct MatrixSyncReply {
  std::string next_batch;
  std::vector<MatrixMessage> messages;
};
MatrixSyncReply read_matrix_sync_reply(const nlohmann::json& reply, std::string_view own_user_id);

// The user id the access token belongs to, asked of the homeserver; nothing when it cannot tell.
std::optional<std::string> matrix_whoami(const http::HttpClient& client, std::string_view homeserver,
                                         std::string_view access_token);

// One sync after the stored position (none at first): the new "m.text" messages of other users
// than `own_user_id`, rooms in ascending order of id, events in timeline order; an event whose id
// was handed on before (the ids are kept in the cursor store) is not given again. The reply's
// "next_batch" is stored before the messages are given back. Nothing when the sync failed; a
// stored position the homeserver refuses (400, 404) is dropped with a WARN line, so the next sync
// starts from the beginning.
std::optional<std::vector<MatrixMessage>> matrix_sync_once(const http::HttpClient& client,
                                                           const MatrixBotSettings& settings,
                                                           std::string_view own_user_id);

// Sends `text` into room `room_id` as {"msgtype":"m.text","body"}; true when the homeserver
// answered with a success.
bool matrix_send_text(const http::HttpClient& client, const MatrixBotSettings& settings, std::string_view room_id,
                      std::string_view text);

// A message's worker: the room made the chat route of "matrix:{room}" (chat_routes.hpp), then the
// inbound handling of that source with the key "event:{id}" (none without an event id); a
// non-empty reply is sent into the room (matrix_send_text).
void matrix_reply_worker(const BotInbound& inbound, const http::HttpClient& client, const MatrixBotSettings& settings,
                         const MatrixMessage& message);

// Syncs until `stop` is requested, `failure_pause` after each failure; waits for its workers.
void run_matrix_sync(const MatrixBotSettings& settings, const BotInbound& inbound, const http::HttpClient& client,
                     std::chrono::milliseconds failure_pause, std::stop_token stop);

// The body of the Matrix bot thread: run_matrix_sync with the program's inbound handling, forever.
[[noreturn]] void matrix_sync_loop(MatrixBotSettings settings);

}  // namespace zelt::remote
