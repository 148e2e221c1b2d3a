#include "ai/discord_gateway/discord_message.hpp"

#include <algorithm>
#include <exception>
#include <utility>

#include <nlohmann/json.hpp>

#include "ai/config_store/config_store.hpp"
#include "ai/remote/chat_routes.hpp"
#include "ai/remote/chat_send.hpp"
#include "ai/remote/force_reply_marker.hpp"
#include "ai/remote/http/remote_inbound_queue.hpp"
#include "ai/remote/http/telegram_poll.hpp"
#include "ai/remote/inbound_media.hpp"
#include "ai/remote/md_adapt.hpp"
#include "ai/remote/platform_endpoints.hpp"
#include "ai/remote/platform_replies.hpp"
#include "ai/remote/telegram_pairing.hpp"
#include "ai/session/confirm_prompt.hpp"
#include "ai/session/remote_phase.hpp"
#include "base/http/http_client.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::discord_gateway {
namespace {

constexpr std::string_view kDiscordMessageLog = "discord";

// The member `key` of the message's "author" object, or null.
const nlohmann::json* author_member(const nlohmann::json& message, const char* key) {
  const auto author = message.find("author");
  if (author == message.end() || !author->is_object()) return nullptr;
  const auto found = author->find(key);
  return found == author->end() ? nullptr : &*found;
}

// Posts the chunks of `reply` in order, each answer awaited and none retried; true when every
// chunk was taken.
bool post_discord_reply(const http::HttpClient& client, std::string_view bot_token, std::string_view channel_id,
                        std::string_view reply) {
  const std::string rendered =
      remote::adapt_markdown(remote::strip_force_reply_marker(reply).text, remote::MarkdownTarget::PlainText);
  const std::string address = remote::platform_endpoint(remote::PlatformEndpoint::DiscordApi) + "/api/v10/channels/" +
                              std::string(channel_id) + "/messages";
  bool taken = true;
  for (const std::string& chunk : remote::split_text_chunks(rendered, remote::kDiscordMessageChars)) {
    const auto posted = remote::post_json_body(client, address, nlohmann::json{{"content", chunk}},
                                               kDiscordReplyTimeout, {{"Authorization", "Bot " + std::string(bot_token)}});
    taken = taken && posted && posted->status >= 200 && posted->status < 300;
  }
  return taken;
}

}  // namespace

std::vector<std::string> discord_channel_list(std::string_view text) {
  std::vector<std::string> channels;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t cut = std::min(text.find_first_of(",; ", start), text.size());
    const std::string_view part = base::trim_unicode_space(text.substr(start, cut - start));
    if (!part.empty()) channels.emplace_back(part);
    start = cut + 1;
  }
  return channels;
}

void handle_discord_message(std::string bot_token, std::shared_ptr<const nlohmann::json> message,
                            const std::shared_ptr<session::RemoteRuntime>& runtime,
                            const DiscordMessageServices& services) {
  if (!message || !message->is_object()) return;
  const nlohmann::json& data = *message;
  if (const nlohmann::json* bot = author_member(data, "bot"); bot && bot->is_boolean() && bot->get<bool>()) return;
  const auto channel = data.find("channel_id");
  if (channel == data.end() || !channel->is_string()) return;
  const std::string channel_id = channel->get<std::string>();
  const auto guild = data.find("guild_id");
  const bool direct = guild == data.end() || guild->is_null();
  const nlohmann::json* author_id = author_member(data, "id");
  const std::string author = author_id && author_id->is_string() ? author_id->get<std::string>() : std::string();

  const config::AiConfig config = services.config ? services.config() : config_store::current_ai_config();
  if (!direct) {
    const std::vector<std::string> allowed = discord_channel_list(config.remote.discord_channel_ids);
    if (!allowed.empty() && std::find(allowed.begin(), allowed.end(), channel_id) == allowed.end()) return;
  }

  std::optional<http::HttpClient> own_client;
  if (!services.client) own_client.emplace();
  const http::HttpClient& client = services.client ? *services.client : *own_client;

  remote::CollectedAttachments collected;
  try {
    collected = remote::collect_discord_attachments(data, bot_token, client);
  } catch (const std::exception&) {
    collected = {};  // a failed download worker counts as an empty message
  }
  if (base::is_unicode_blank(collected.text) && collected.images.empty()) return;
  const std::string text = base::cut_chars(collected.text, kDiscordTextLimit, kDiscordTextCutNote);

  const std::string source = direct ? "discord-dm:" + author : "discord:" + channel_id;
  std::optional<std::string> message_key;
  if (const auto id = data.find("id"); id != data.end() && id->is_string()) message_key = "message:" + id->get<std::string>();
  log::info(kDiscordMessageLog, "收到消息 channel=" + channel_id + " len=" + std::to_string(text.size()));
  // What the agent says to this chat outside the reply goes to the channel of its latest message.
  remote::register_chat_route(source, [bot_token, channel_id](std::string_view text) {
    const http::HttpClient own_client;
    return post_discord_reply(own_client, bot_token, channel_id, text);
  });

  std::string reply;
  bool answered = false;
  if (!direct) {
    remote::record_turn_initiator(*runtime, source, author);
    if (session::remote_phase_of(runtime->phases, source) == session::RemotePhase::AwaitingConfirm &&
        session::looks_like_confirm_reply(text) && !remote::is_turn_initiator(*runtime, source, author)) {
      reply = remote_http::kTelegramInitiatorOnly;
      answered = true;
    }
  }
  if (!answered) {
    const std::vector<remote::InboundAttachment> attachments = remote_http::remote_inbound_attachments(collected.images);
    const std::optional<std::string_view> key =
        message_key ? std::optional<std::string_view>(*message_key) : std::nullopt;
    try {
      reply = services.inbound ? services.inbound(config, source, text, attachments, key)
                               : remote::handle_remote_inbound(runtime, config, source, text, attachments, key);
    } catch (const std::exception&) {
      reply = kDiscordInternalError;
    }
  }
  (void)post_discord_reply(client, bot_token, channel_id, reply);
}

void handle_discord_message(std::string bot_token, std::shared_ptr<const nlohmann::json> message) {
  handle_discord_message(std::move(bot_token), std::move(message), session::remote_runtime(), DiscordMessageServices{});
}

}  // namespace zelt::discord_gateway
