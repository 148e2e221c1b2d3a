// Progress of a running turn on the chat that asked for it, for the three progress chats
// ("telegram:", "wechat:" for WeCom, "ilink:" for personal WeChat through the iLink gateway): how
// a source resolves to its destination, the direct send every progress text (and the final reply
// of these chats) goes through with its booking, the typing action, the heartbeat, and the guard
// by which a pooled turn owns its reporting. Every other source resolves to nothing and sends
// nothing. Texts are trimmed; characters are Unicode scalar values. Any thread; no lock is held
// while sending, and log lines name the chat, never an address (Telegram's holds the bot token).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ai/session/channel_progress_state.hpp"
#include "base/error.hpp"
#include "base/http/http_client.hpp"

namespace zelt::session {
struct RemoteRuntime;
}

namespace zelt::remote {

// WeCom and iLink progress texts are cut to this many characters.
inline constexpr std::size_t kProgressCutChars = 480;
// iLink texts go in chunks of at most this many characters, with a pause after each.
inline constexpr std::size_t kIlinkChunkChars = 2000;
inline constexpr std::chrono::milliseconds kIlinkChunkPause{120};
inline constexpr std::chrono::seconds kTypingInterval{4};
inline constexpr std::chrono::seconds kTypingTimeout{5};
inline constexpr std::chrono::seconds kHeartbeatFirstWait{25};
inline constexpr std::chrono::seconds kHeartbeatInterval{30};
inline constexpr std::chrono::seconds kChannelClientTimeout{15};

// Trimmed `text`, cut to `n` characters followed by "…" when longer.
std::string truncate_progress_chars(std::string_view text, std::size_t n);
// `truncate_progress_chars` at 480.
std::string truncate_progress_text(std::string_view text);
// The one-line preview of an inbound message for the queue's log line: at most 24 characters
// with line feeds as blanks, else the first 24 (line feeds kept) and "…".
std::string log_preview(std::string_view text);

// A Telegram chat id as a source key carries it: an optional "+" or "-", then decimal digits only,
// within signed 64 bits; nothing otherwise (nothing is trimmed).
std::optional<std::int64_t> parse_telegram_chat_id(std::string_view text);

// Where `source` goes: a Telegram chat id (decimal, optional sign, within 64 bits) with the
// snapshot's bot token, else the freshly loaded one; a WeCom user when corp id, secret and agent
// id are set; an iLink user with a registered reply context. Nothing otherwise.
std::optional<session::ChannelTarget> resolve_channel_target(session::RemoteRuntime& runtime, std::string_view source);

// The shared client of every Telegram progress request (15-second bound), built on first use.
const http::HttpClient& channel_http_client();

// Sends one iLink message with the three context texts; the error text on failure. The iLink
// gateway client is a later subsystem: until one is installed every send answers that it is not
// available in this build.
using IlinkMessageSender = std::function<Result<void>(const session::IlinkReplyContext& context, std::string_view text)>;
void install_ilink_sender(IlinkMessageSender sender);

// Stores the source's iLink reply context, replacing an older one.
void register_ilink_context(session::RemoteRuntime& runtime, std::string_view source, std::string_view first,
                            std::string_view second, std::string_view third);
// `text` in chunks of 2000 characters through the installed iLink sender with 120 ms after each;
// the first error stops the rest. "ilink context not registered"/"ilink 上下文未注册" without a
// context.
Result<void> send_ilink_text(session::RemoteRuntime& runtime, std::string_view source, std::string_view text);

// The direct channel send: true only when the trimmed text was delivered, and then the delivery
// is booked (the direct-sent set and the last direct text). WeCom and iLink get the plain-text
// adaptation cut to 480 characters; Telegram gets the whole text as HTML (its sender splits).
bool send_progress_to_channel(session::RemoteRuntime& runtime, std::string_view source, std::string_view text);

// One Telegram typing action (5-second bound, the outcome ignored), and the same for a source
// that resolves to Telegram.
void send_typing_action(std::string_view bot_token, std::int64_t chat_id);
void send_typing_for_source(session::RemoteRuntime& runtime, std::string_view source);

using StopFlag = std::shared_ptr<std::atomic<bool>>;
// How the typing and heartbeat threads wait between rounds: `wait` unless the flag is set first;
// false once it is set. Empty: the real clock (in quarter-second steps, so a set flag is seen
// soon). Tests give a clock of their own.
using ProgressWait = std::function<bool(const StopFlag& stop, std::chrono::milliseconds wait)>;

// Starts a detached thread "chat-typing" that sends the typing action every 4 seconds until the
// flag is set; nothing when no thread can be started (logged).
std::optional<StopFlag> spawn_typing_indicator(std::string bot_token, std::int64_t chat_id,
                                               ProgressWait wait = {});

// A running turn's progress reporting; releasing it ends the reporting (the heartbeat and typing
// threads stop at their next wake-up, the record and the iLink context are dropped, the thread's
// progress source is emptied).
class RemoteProgressGuard {
 public:
  RemoteProgressGuard(std::shared_ptr<session::RemoteRuntime> runtime, std::string source, StopFlag heartbeat,
                      std::optional<StopFlag> typing);
  ~RemoteProgressGuard();
  RemoteProgressGuard(RemoteProgressGuard&& other) noexcept;
  RemoteProgressGuard& operator=(RemoteProgressGuard&&) = delete;
  RemoteProgressGuard(const RemoteProgressGuard&) = delete;
  RemoteProgressGuard& operator=(const RemoteProgressGuard&) = delete;

  const std::string& source() const { return source_; }

 private:
  std::shared_ptr<session::RemoteRuntime> runtime_;
  std::string source_;
  StopFlag heartbeat_;
  std::optional<StopFlag> typing_;
};

// Starts the reporting of a turn of `source` at `now` on this thread: the typing indicator for a
// Telegram target, a fresh progress record, the thread's progress source and the heartbeat
// thread "chat-heartbeat" (25 seconds, then the typing action and the status heartbeat every 30).
// Nothing for a source that is not a progress chat or does not resolve. A thread that cannot be
// started is logged and the turn runs without it.
std::optional<RemoteProgressGuard> begin_remote_progress(const std::shared_ptr<session::RemoteRuntime>& runtime,
                                                         std::string_view source,
                                                         std::chrono::steady_clock::time_point now,
                                                         const ProgressWait& wait = {});
std::optional<RemoteProgressGuard> begin_remote_progress(const std::shared_ptr<session::RemoteRuntime>& runtime,
                                                         std::string_view source);

// Whether `source` names a progress chat ("telegram:", "wechat:", "ilink:").
bool is_progress_channel(std::string_view source);

}  // namespace zelt::remote
