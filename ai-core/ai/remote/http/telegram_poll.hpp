// The receive side of the Telegram bot: long-polls getUpdates, keeps its place in the cursor store
// (stored before each update is handled, so a restart never hands an update to an agent twice),
// skips redelivered updates and, on a start without a stored place, messages older than two
// minutes, and routes each chat message: the refusal of a group member who did not start a turn
// that waits for a confirmation, a typed answer into the waiting channel, a pending-latch answer
// through the inbound queue (the loop waits for its reply), or a worker thread of its own. Also
// the bot's command menu and the phase shortcut of the other chat adapters. Logs under "telegram";
// no line or error text shows an address, since every address holds the bot token.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ai/remote/http/telegram_message.hpp"
#include "ai/session/remote_phase.hpp"
#include "ai/session/remote_runtime.hpp"
#include "ai/slash/slash_catalogue.hpp"
#include "base/file_lock.hpp"
#include "base/time.hpp"
#include "i18n/language_tag.hpp"

namespace zelt::http {
class HttpClient;
}

namespace zelt::remote_http {

inline constexpr std::string_view kTelegramCursorChannel = "telegram";
inline constexpr std::chrono::seconds kTelegramPollTimeout{35};
inline constexpr std::chrono::seconds kTelegramReplayWindow{120};
inline constexpr std::chrono::seconds kTelegramLatchWait{180};
inline constexpr std::string_view kTelegramInitiatorOnly =
    "⛔ 仅本轮发起者可确认工具调用 / Only the user who started this turn can confirm.";

// What the loop takes from outside; each empty member is the program's own.
struct TelegramPollHooks {
  // The wall clock of the replay guard (default: the system's).
  base::WallClock clock;
  // How long a pending-latch answer waits for its reply; the time-out text always names 180 s.
  std::chrono::milliseconds latch_wait = kTelegramLatchWait;
  // Runs an accepted ordinary message (default: start_telegram_message_thread).
  std::function<void(TelegramMessageJob)> start_message;
};

// How one getUpdates went: a JSON reply saying "ok" true, a JSON reply without it (a refusal,
// handled as an empty batch), or a failed request or unreadable reply.
enum class TelegramPollOutcome { Good, Refused, Failed };

// One update of a getUpdates reply as the loop reads it. `message` points into the reply: the
// update's "message" when it is an object that names a chat, else null (the other members are then
// empty).
struct TelegramUpdate {
  std::optional<std::int64_t> id;    // "update_id" within the signed 64-bit range
  std::optional<std::int64_t> date;  // the message's "date", else the update's, in Unix seconds
  const nlohmann::json* message = nullptr;
  std::int64_t chat_id = 0;  // "/chat/id" (0 when it is no integer)
  std::string sender;        // the JSON text of "/from/id", else of "/sender_chat/id"; may be empty
  std::string text;          // "text", else "caption"; may be empty
  bool group = false;        // the chat's type is "group", "supergroup" or "channel"
};

// The updates of a getUpdates reply's "result" array in order; none when it has no such array.
std::vector<TelegramUpdate> read_telegram_updates(const nlohmann::json& reply);

// The loop's state and its steps, for one bot token; used by one thread.
class TelegramPoller {
 public:
  // The start: logs "Telegram polling 线程已启动", then reads the stored cursor (logging
  // "恢复 getUpdates 游标 update_id={}"), or, without one, sets the replay guard.
  TelegramPoller(std::string bot_token, const http::HttpClient& client, std::shared_ptr<session::RemoteRuntime> runtime,
                 TelegramPollHooks hooks = {});

  // The offset the next getUpdates asks for: the highest update id seen plus 1.
  std::int64_t offset() const;
  bool replay_guard() const { return replay_guard_; }

  // One getUpdates (35-second bound) and its batch; a failed request or unreadable reply changes
  // nothing.
  TelegramPollOutcome poll_once();
  // The batch of one JSON reply: every update of its "result" array in order, then the guard is
  // cleared and the offset moves past the highest id.
  void handle_reply(const nlohmann::json& reply);

 private:
  void handle_update(const TelegramUpdate& update, std::int64_t cutoff);
  void answer_latch(std::string_view source, std::int64_t chat_id, std::string_view text,
                    std::optional<std::string> message_key);

  std::string token_;
  const http::HttpClient& client_;
  std::shared_ptr<session::RemoteRuntime> runtime_;
  TelegramPollHooks hooks_;
  std::int64_t position_ = 0;
  bool replay_guard_ = false;
};

// The pause before the next getUpdates after one that went `outcome`: none after a good reply;
// otherwise 1 s, then double the previous pause up to 30 s, so a lost network or a bad token
// does not flood the Bot API.
std::chrono::milliseconds telegram_poll_pause(std::chrono::milliseconds previous, TelegramPollOutcome outcome);

// Starts `job`'s worker on a detached thread; when no thread can be started, WARN and the worker
// runs on the calling thread, so the message is never dropped.
void start_telegram_message_thread(TelegramMessageJob job);

// The bot menu of the slash commands in `locale`: the rows with a menu name, "start" first, the
// rest by menu name in byte order, descriptions cut to 256 characters.
std::vector<slash::BotCommandEntry> telegram_bot_menu(const i18n::LanguageTag& locale);
// Publishes the menu in the current locale with setMyCommands (10-second bound); logs
// "已同步 {n} 条 Bot 命令菜单", or WARN "setMyCommands 失败: {error}" / "setMyCommands HTTP {status}".
// Never retried; failures change nothing else.
void sync_telegram_bot_commands(const http::HttpClient& client, std::string_view bot_token);

// The loop on the installed runtime: the start, the menu, then polls forever.
[[noreturn]] void telegram_poll_loop(std::string bot_token);
// The Telegram bot thread's body: holds the poller lock and runs the loop.
[[noreturn]] void run_telegram_poll_thread(std::string bot_token, base::FileLock poller_lock);

// The phase of `source` on the installed runtime (Idle without an entry), for the chat adapters
// that ask whether a source waits for a confirmation.
session::RemotePhase remote_phase_of(std::string_view source);

}  // namespace zelt::remote_http
