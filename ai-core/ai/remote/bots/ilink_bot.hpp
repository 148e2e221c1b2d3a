// The personal-WeChat bot: one thread long-polls the iLink gateway (ilink_client.hpp), keeps the
// gateway's cursor and the ids of handled messages in the cursor store (so a restart goes on where
// the last process stopped and hands no message on twice), skips the backlog of a start without a
// cursor, and gives every message of "ilink:{sender}" a worker thread that runs the inbound
// handling and sends the reply back in chunks with the message's context token. The poll thread
// never waits for a turn, so a confirmation or an abort typed while a turn runs reaches it. The
// bot ends for good when the gateway says the login expired (an error holding "-14", from a poll or
// a reply); the user then logs in again by QR code. Logs under "personal_wechat"; no line holds
// the bot token.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "ai/remote/bots/bot_inbound.hpp"
#include "ai/remote/progress/channel_progress.hpp"
#include "base/time.hpp"

namespace zelt::http {
class HttpClient;
}

namespace zelt::session {
struct RemoteRuntime;
}

namespace zelt::remote {

inline constexpr std::string_view kIlinkCursorChannel = "ilink";
// On a start without a cursor, first-poll messages stamped longer ago than this are skipped.
inline constexpr std::chrono::seconds kIlinkFreshWindow{120};
inline constexpr std::chrono::seconds kIlinkFirstBackoff{3};
inline constexpr std::chrono::milliseconds kIlinkReplyChunkPause{200};
inline constexpr std::string_view kIlinkAbortAnswer = "对话已中断。";

// The wait after a failed poll that followed a wait of `current`: min(current, 30 s) × 2, so 3, 6,
// 12, 24, 48, then 60 seconds for ever.
std::chrono::seconds next_ilink_backoff(std::chrono::seconds current);

// Whether the trimmed `text` is "/abort" (any ASCII case), "中断" or "中止".
bool is_ilink_abort_word(std::string_view text);

// What the loop takes from outside; each empty member is the program's own.
struct IlinkBotHooks {
  // The wall clock of the freshness window (default: the system's).
  base::WallClock clock;
  // The waits of the back-off and between reply chunks (default: sleeping); called from the poll
  // thread and the workers.
  std::function<void(std::chrono::milliseconds)> pause;
};

// The bot's loop for `bot_token` (trimmed, not empty) on `runtime`: polls until the login expires,
// then waits for its workers and returns. `inbound` answers each message (its text, possibly
// empty: nothing is sent). The calling thread.
void run_ilink_poll(std::string_view bot_token, const BotInbound& inbound, const http::HttpClient& client,
                    session::RemoteRuntime& runtime, IlinkBotHooks hooks = {});

// The body of the bot thread: run_ilink_poll with the program's inbound handling on the installed
// runtime; returns only after an expired login.
void run_ilink_poll_thread(std::string bot_token);

// The progress texts' iLink sender (channel_progress.hpp's slot): the three texts the loop
// registers for a source are the bot token, the context token and the receiver.
IlinkMessageSender ilink_context_sender();

}  // namespace zelt::remote
