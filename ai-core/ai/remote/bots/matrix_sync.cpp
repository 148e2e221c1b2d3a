#include "ai/remote/bots/matrix_sync.hpp"

#include <expected>

#include <nlohmann/json.hpp>

#include "ai/remote/bots/platform_json.hpp"
#include "ai/remote/chat_routes.hpp"
#include "ai/remote/remote_cursors.hpp"
#include "base/http/http_client.hpp"
#include "base/http/url_text.hpp"
#include "log/log.hpp"

namespace zelt::remote {
namespace {

using nlohmann::json;

constexpr std::string_view kMatrixTarget = "matrix";
constexpr std::string_view kMatrixCursorChannel = "matrix";
constexpr auto kMatrixSyncTimeout = std::chrono::seconds(35);
constexpr auto kMatrixRequestTimeout = std::chrono::seconds(10);

http::HttpRequest matrix_request(http::Method method, std::string url, std::string_view access_token,
                                 std::chrono::milliseconds timeout) {
  http::HttpRequest request;
  request.method = method;
  request.url = std::move(url);
  request.headers.push_back({"Authorization", "Bearer " + std::string(access_token)});
  request.timeout = timeout;
  return request;
}

// The JSON body of a successful answer; else the status of an answer that is no success, or 0
// for a failed request and a body that is not JSON.
std::expected<json, int> matrix_json(const http::HttpClient& client, const http::HttpRequest& request) {
  const auto response = client.send(request);
  if (!response) return std::unexpected(0);
  if (response->status < 200 || response->status >= 300) return std::unexpected(response->status);
  json body = json::parse(response->body, nullptr, false);
  if (body.is_discarded()) return std::unexpected(0);
  return body;
}

std::string matrix_sync_account(const MatrixBotSettings& settings) {
  return settings.homeserver + "\n" + settings.access_token;
}

}  // namespace

MatrixSyncReply read_matrix_sync_reply(const json& reply, std::string_view own_user_id) {
  MatrixSyncReply read{platform_text(reply, "next_batch"), {}};
  const json* rooms = platform_member(reply, "rooms");
  const json* joined = rooms ? platform_member(*rooms, "join") : nullptr;
  if (!joined || !joined->is_object()) return read;
  // nlohmann's objects iterate in byte order of the key: rooms in ascending order of id.
  for (const auto& [room_id, room] : joined->items()) {
    const json* timeline = platform_member(room, "timeline");
    const json* events = timeline ? platform_member(*timeline, "events") : nullptr;
    if (!events || !events->is_array()) continue;
    for (const json& event : *events) {
      if (platform_text(event, "type") != "m.room.message") continue;
      const json* content = platform_member(event, "content");
      const std::string sender = platform_text(event, "sender");
      const std::string body = content ? platform_text(*content, "body") : std::string();
      if (sender.empty() || body.empty() || !content || platform_text(*content, "msgtype") != "m.text") continue;
      if (sender == own_user_id) continue;
      MatrixMessage message{room_id, sender, body, std::nullopt};
      if (const json* id = platform_member(event, "event_id"); id && id->is_string()) message.event_id = id->get<std::string>();
      read.messages.push_back(std::move(message));
    }
  }
  return read;
}

std::optional<std::string> matrix_whoami(const http::HttpClient& client, std::string_view homeserver,
                                         std::string_view access_token) {
  const auto body = matrix_json(
      client, matrix_request(http::Method::Get, std::string(homeserver) + "/_matrix/client/v3/account/whoami",
                             access_token, kMatrixRequestTimeout));
  if (!body) return std::nullopt;
  std::string user = platform_text(*body, "user_id");
  if (user.empty()) return std::nullopt;
  return user;
}

std::optional<std::vector<MatrixMessage>> matrix_sync_once(const http::HttpClient& client,
                                                           const MatrixBotSettings& settings,
                                                           std::string_view own_user_id) {
  const auto since = get_remote_cursor(kMatrixCursorChannel, matrix_sync_account(settings));
  std::string url = settings.homeserver + "/_matrix/client/v3/sync?";
  if (since) url += "since=" + http::form_urlencode(*since) + "&";
  url += "timeout=30000";
  const std::string account = matrix_sync_account(settings);
  const auto reply = matrix_json(client, matrix_request(http::Method::Get, url, settings.access_token, kMatrixSyncTimeout));
  if (!reply) {
    // A stored position the homeserver no longer knows would fail every sync for good: the next
    // sync starts from the beginning, and the ids already handled keep old messages out.
    if (since && (reply.error() == 400 || reply.error() == 404)) {
      log::warn(kMatrixTarget, "同步位置被拒绝（HTTP " + std::to_string(reply.error()) + "），下次从头同步");
      clear_remote_cursor(kMatrixCursorChannel, account);
    }
    return std::nullopt;
  }
  MatrixSyncReply read = read_matrix_sync_reply(*reply, own_user_id);
  if (!read.next_batch.empty()) set_remote_cursor(kMatrixCursorChannel, account, read.next_batch);
  std::vector<MatrixMessage> messages;
  for (MatrixMessage& message : read.messages) {
    if (message.event_id && mark_remote_message_seen(kMatrixCursorChannel, account, "event:" + *message.event_id))
      continue;
    messages.push_back(std::move(message));
  }
  return messages;
}

bool matrix_send_text(const http::HttpClient& client, const MatrixBotSettings& settings, std::string_view room_id,
                      std::string_view text) {
  http::HttpRequest request = matrix_request(
      http::Method::Post,
      settings.homeserver + "/_matrix/client/v3/rooms/" + http::form_urlencode(room_id) + "/send/m.room.message",
      settings.access_token, kMatrixRequestTimeout);
  request.headers.push_back({"Content-Type", "application/json"});
  request.body = json{{"msgtype", "m.text"}, {"body", std::string(text)}}.dump();
  const auto response = client.send(request);
  return response && response->status >= 200 && response->status < 300;
}

void matrix_reply_worker(const BotInbound& inbound, const http::HttpClient& client, const MatrixBotSettings& settings,
                         const MatrixMessage& message) {
  const std::string source = "matrix:" + message.room_id;
  // The route owns its copies: it outlives this worker and the loop's client.
  register_chat_route(source, [settings, room = message.room_id](std::string_view text) {
    const http::HttpClient own_client;
    return matrix_send_text(own_client, settings, room, text);
  });
  std::optional<std::string> key;
  if (message.event_id) key = "event:" + *message.event_id;
  const std::string reply = inbound(source, message.body, key);
  if (reply.empty()) return;
  (void)matrix_send_text(client, settings, message.room_id, reply);
}

void run_matrix_sync(const MatrixBotSettings& settings, const BotInbound& inbound, const http::HttpClient& client,
                     std::chrono::milliseconds failure_pause, std::stop_token stop) {
  BotWorkers workers(kMatrixTarget);
  std::string own_user_id = settings.user_id;
  while (!stop.stop_requested()) {
    if (own_user_id.empty()) {
      // Without its own id the bot would take its replies for new messages: it does not sync.
      if (auto asked = matrix_whoami(client, settings.homeserver, settings.access_token)) {
        own_user_id = std::move(*asked);
      } else {
        if (!pause_unless_stopped(failure_pause, stop)) break;
        continue;
      }
    }
    auto messages = matrix_sync_once(client, settings, own_user_id);
    if (!messages) {
      if (!pause_unless_stopped(failure_pause, stop)) break;
      continue;
    }
    for (MatrixMessage& message : *messages)
      (void)workers.start("zelt-matrix-turn", [&inbound, &client, &settings, message = std::move(message)] {
        matrix_reply_worker(inbound, client, settings, message);
      });
  }
  workers.wait_all();
}

void matrix_sync_loop(MatrixBotSettings settings) {
  const http::HttpClient client;
  const BotInbound inbound = process_bot_inbound();
  const std::stop_source never;
  for (;;) run_matrix_sync(settings, inbound, client, kMatrixFailurePause, never.get_token());
}

}  // namespace zelt::remote
