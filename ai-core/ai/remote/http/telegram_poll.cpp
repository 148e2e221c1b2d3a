#include "ai/remote/http/telegram_poll.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include <nlohmann/json.hpp>

#include "ai/remote/bots/platform_json.hpp"
#include "ai/remote/callback_checks.hpp"
#include "ai/remote/chat_send.hpp"
#include "ai/remote/http/remote_inbound_queue.hpp"
#include "ai/remote/outbound_media.hpp"
#include "ai/remote/platform_endpoints.hpp"
#include "ai/remote/pool.hpp"
#include "ai/remote/remote_cursors.hpp"
#include "ai/remote/telegram_pairing.hpp"
#include "base/channel.hpp"
#include "base/http/http_client.hpp"
#include "base/thread_name.hpp"
#include "base/utf8.hpp"
#include "i18n/localisation.hpp"
#include "log/log.hpp"

namespace zelt::remote_http {
namespace {

using nlohmann::json;

constexpr std::string_view kTelegramPollLog = "telegram";
constexpr auto kMenuTimeout = std::chrono::seconds(10);
constexpr auto kFirstFailurePause = std::chrono::milliseconds(1000);
constexpr auto kLongestFailurePause = std::chrono::milliseconds(30000);

// A JSON integer within the signed 64-bit range.
std::optional<std::int64_t> json_int64(const json* value) {
  if (!value || !value->is_number_integer()) return std::nullopt;
  if (value->is_number_unsigned()) {
    const auto number = value->get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(number);
  }
  return value->get<std::int64_t>();
}

const json* pointer(const json& object, std::string_view first, std::string_view second) {
  const json* outer = remote::platform_member(object, first);
  return outer ? remote::platform_member(*outer, second) : nullptr;
}

// The JSON text of the sender's id ("/from/id", else "/sender_chat/id"); empty without one.
std::string sender_of(const json& message) {
  const json* id = pointer(message, "from", "id");
  if (!id) id = pointer(message, "sender_chat", "id");
  return id ? id->dump() : std::string();
}

std::string text_of(const json& message) {
  const json* text = remote::platform_member(message, "text");
  if (!text || !text->is_string()) text = remote::platform_member(message, "caption");
  return text && text->is_string() ? text->get<std::string>() : std::string();
}

bool is_group_chat(const json& chat) {
  const json* type = remote::platform_member(chat, "type");
  if (!type || !type->is_string()) return false;
  const auto& word = type->get_ref<const std::string&>();
  return word == "group" || word == "supergroup" || word == "channel";
}

// `text` with every occurrence of the token masked, for error texts that reach the log.
std::string without_token(std::string text, std::string_view token) {
  if (token.empty()) return text;
  for (std::size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + 3))
    text.replace(at, token.size(), "***");
  return text;
}

std::string bot_address(std::string_view token, std::string_view method) {
  return remote::telegram_api_base() + "/bot" + std::string(token) + "/" + std::string(method);
}

}  // namespace

std::vector<TelegramUpdate> read_telegram_updates(const json& reply) {
  std::vector<TelegramUpdate> updates;
  const json* result = remote::platform_member(reply, "result");
  if (!result || !result->is_array()) return updates;
  for (const json& element : *result) {
    TelegramUpdate update;
    update.id = json_int64(remote::platform_member(element, "update_id"));
    const json* message = remote::platform_member(element, "message");
    const json* date = message ? remote::platform_member(*message, "date") : nullptr;
    if (!date) date = remote::platform_member(element, "date");
    if (date) update.date = remote::unix_seconds_from_json(*date);
    const json* chat = message && message->is_object() ? remote::platform_member(*message, "chat") : nullptr;
    if (chat) {
      update.message = message;
      update.chat_id = json_int64(remote::platform_member(*chat, "id")).value_or(0);
      update.sender = sender_of(*message);
      update.text = text_of(*message);
      update.group = is_group_chat(*chat);
    }
    updates.push_back(std::move(update));
  }
  return updates;
}

TelegramPoller::TelegramPoller(std::string bot_token, const http::HttpClient& client,
                               std::shared_ptr<session::RemoteRuntime> runtime, TelegramPollHooks hooks)
    : token_(std::move(bot_token)), client_(client), runtime_(std::move(runtime)), hooks_(std::move(hooks)) {
  if (!hooks_.clock) hooks_.clock = base::system_wall_clock();
  if (!hooks_.start_message) hooks_.start_message = start_telegram_message_thread;
  log::info(kTelegramPollLog, "Telegram polling 线程已启动");
  if (const auto cursor = remote::get_remote_cursor(kTelegramCursorChannel, token_)) {
    position_ = remote::signed_decimal(*cursor).value_or(0);
    log::info(kTelegramPollLog, "恢复 getUpdates 游标 update_id=" + *cursor);
  } else {
    replay_guard_ = true;
  }
}

std::int64_t TelegramPoller::offset() const {
  return position_ == std::numeric_limits<std::int64_t>::max() ? position_ : position_ + 1;
}

TelegramPollOutcome TelegramPoller::poll_once() {
  http::HttpRequest request;
  request.method = http::Method::Get;
  request.url = remote::telegram_api_base() + "/bot" + token_ + "/getUpdates?timeout=30&offset=" +
                std::to_string(offset());
  request.timeout = kTelegramPollTimeout;
  const auto response = client_.send(request);
  if (!response) return TelegramPollOutcome::Failed;
  const json reply = json::parse(response->body, nullptr, false);
  if (reply.is_discarded()) return TelegramPollOutcome::Failed;
  handle_reply(reply);
  const json* ok = remote::platform_member(reply, "ok");
  return ok && ok->is_boolean() && ok->get<bool>() ? TelegramPollOutcome::Good : TelegramPollOutcome::Refused;
}

void TelegramPoller::handle_reply(const json& reply) {
  const std::int64_t now = static_cast<std::int64_t>(base::unix_secs_at(hooks_.clock()));
  const std::int64_t cutoff = now - kTelegramReplayWindow.count();
  for (const TelegramUpdate& update : read_telegram_updates(reply)) handle_update(update, cutoff);
  replay_guard_ = false;
}

void TelegramPoller::handle_update(const TelegramUpdate& update, std::int64_t cutoff) {
  const std::optional<std::int64_t> id = update.id;
  if (id) {
    position_ = std::max(position_, *id);
    remote::set_remote_cursor(kTelegramCursorChannel, token_, std::to_string(position_));
  }
  const std::string id_text = id ? std::to_string(*id) : "?";

  if (replay_guard_ && update.date && *update.date < cutoff) {
    log::info(kTelegramPollLog, "首次启动无游标，跳过历史 update_id=" + id_text + "（防旧指令重放）");
    return;
  }
  std::optional<std::string> message_key;
  if (id) {
    message_key = "update:" + id_text;
    if (remote::mark_remote_message_seen(kTelegramCursorChannel, token_, *message_key)) {
      log::info(kTelegramPollLog, "跳过重复投递的 update_id=" + id_text + "（已处理过）");
      return;
    }
  }
  if (!update.message) return;
  const std::int64_t chat_id = update.chat_id;
  const std::string& sender = update.sender;
  const std::string& text = update.text;
  const std::string source = "telegram:" + std::to_string(chat_id);

  if (update.group) {
    remote::record_turn_initiator(*runtime_, source, sender);
    const bool waiting = session::has_pending_latch(runtime_->phases, source) ||
                         session::remote_phase_of(runtime_->phases, source) == session::RemotePhase::AwaitingConfirm;
    if (waiting && !remote::is_turn_initiator(*runtime_, source, sender)) {
      (void)remote::telegram_send_markdown(client_, bot_address(token_, "sendMessage"), chat_id, kTelegramInitiatorOnly,
                                           remote::TelegramFormat::Plain, remote::ForceReply::Off);
      return;
    }
  }
  if (const session::ReplyChannel channel = session::take_channel(runtime_->phases, source)) {
    (void)channel->send(text);
    return;
  }
  if (session::has_pending_latch(runtime_->phases, source)) {
    answer_latch(source, chat_id, text, std::move(message_key));
    return;
  }
  hooks_.start_message(TelegramMessageJob{token_, source, std::move(message_key),
                                          std::make_shared<const json>(*update.message), chat_id});
}

void TelegramPoller::answer_latch(std::string_view source, std::int64_t chat_id, std::string_view text,
                                  std::optional<std::string> message_key) {
  const auto reply = std::make_shared<base::Channel<std::string>>();
  enqueue_remote_inbound(RemoteInbound{reply, std::string(source), std::string(text), {}, std::move(message_key), std::nullopt});
  // The loop waits here on purpose: the latch's answer is the turn's next step.
  const auto answer = reply->receive_for(hooks_.latch_wait);
  const std::string address = bot_address(token_, "sendMessage");
  if (!answer) {
    (void)remote::telegram_send_markdown(client_, address, chat_id,
                                         "⏱ 确认超时（" + std::to_string(kTelegramLatchWait.count()) + "s）",
                                         remote::TelegramFormat::Plain, remote::ForceReply::Off);
    return;
  }
  // An empty reply (the queue dropped the item, or the turn answered elsewhere) sends nothing.
  if (!base::is_unicode_blank(*answer))
    (void)remote::telegram_send_markdown(client_, address, chat_id, *answer, remote::TelegramFormat::Html,
                                         remote::ForceReply::Off);
  remote::flush_outbound_media(*runtime_, source);
  remote::clear_turn_initiator(*runtime_, source);
}

std::chrono::milliseconds telegram_poll_pause(std::chrono::milliseconds previous, TelegramPollOutcome outcome) {
  if (outcome == TelegramPollOutcome::Good) return std::chrono::milliseconds(0);
  if (previous <= std::chrono::milliseconds(0)) return kFirstFailurePause;
  return std::min(previous * 2, kLongestFailurePause);
}

void start_telegram_message_thread(TelegramMessageJob job) {
  auto shared = std::make_shared<TelegramMessageJob>(std::move(job));
  try {
    std::thread([shared] {
      base::name_this_thread("zelt-tg-message");
      handle_telegram_message(std::move(*shared));
    }).detach();
  } catch (const std::system_error& e) {
    log::warn(kTelegramPollLog, std::string("无法创建消息处理线程，改在轮询线程处理: ") + e.what());
    handle_telegram_message(std::move(*shared));
  }
}

std::vector<slash::BotCommandEntry> telegram_bot_menu(const i18n::LanguageTag& locale) {
  std::vector<slash::BotCommandEntry> menu;
  for (const slash::SlashCommandSpec& row : slash::slash_command_catalogue())
    if (auto entry = slash::bot_command_entry(row, locale)) menu.push_back(std::move(*entry));
  std::stable_sort(menu.begin(), menu.end(), [](const slash::BotCommandEntry& a, const slash::BotCommandEntry& b) {
    if ((a.name == "start") != (b.name == "start")) return a.name == "start";
    return a.name < b.name;
  });
  return menu;
}

void sync_telegram_bot_commands(const http::HttpClient& client, std::string_view bot_token) {
  const std::vector<slash::BotCommandEntry> menu = telegram_bot_menu(i18n::current_locale());
  json commands = json::array();
  for (const slash::BotCommandEntry& entry : menu)
    commands.push_back(json{{"command", entry.name}, {"description", entry.description}});
  const auto response =
      remote::post_json_body(client, bot_address(bot_token, "setMyCommands"), json{{"commands", commands}}, kMenuTimeout);
  if (!response) {
    log::warn(kTelegramPollLog, "setMyCommands 失败: " + without_token(response.error().full_text(), bot_token));
  } else if (response->status < 200 || response->status > 299) {
    log::warn(kTelegramPollLog, "setMyCommands HTTP " + std::to_string(response->status));
  } else {
    log::info(kTelegramPollLog, "已同步 " + std::to_string(menu.size()) + " 条 Bot 命令菜单");
  }
}

void telegram_poll_loop(std::string bot_token) {
  const http::HttpClient client;
  TelegramPoller poller(bot_token, client, session::remote_runtime());
  sync_telegram_bot_commands(client, bot_token);
  std::chrono::milliseconds pause{0};
  for (;;) {
    pause = telegram_poll_pause(pause, poller.poll_once());
    if (pause > std::chrono::milliseconds(0)) std::this_thread::sleep_for(pause);
  }
}

void run_telegram_poll_thread(std::string bot_token, base::FileLock poller_lock) {
  // The lock is held for the rest of the process: the loop never returns.
  const base::FileLock held = std::move(poller_lock);
  telegram_poll_loop(std::move(bot_token));
}

session::RemotePhase remote_phase_of(std::string_view source) {
  return session::remote_phase_of(session::remote_runtime()->phases, source);
}

}  // namespace zelt::remote_http
