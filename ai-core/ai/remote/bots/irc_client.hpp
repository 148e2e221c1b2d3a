// The IRC bot: one plain-text TCP connection to one server, registration, the configured channels
// joined, PING answered, and every message that addresses the bot handed to the inbound handling
// on a worker thread of its own, so the read loop keeps answering PING during a long turn. The
// reply goes back as PRIVMSG lines to where the message came from: the channel, or the sender of
// a private message; the same place is each sender's chat route (chat_routes.hpp), for what the
// agent says outside a reply. A lost connection is registered again after a pause, forever. Logs under
// "irc".
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "ai/remote/bots/bot_inbound.hpp"

namespace zelt::remote {

// What start_irc_bot gives the bot: trimmed server (a host name or a numeric address, an IPv6 one
// bracketed or not) and nick, the port, and at least one channel name without "#".
struct IrcBotSettings {
  std::string server;
  std::string nick;
  std::uint16_t port = 6667;
  std::vector<std::string> channels;
};

// The bot's pauses and limits.
struct IrcClientTimings {
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(10)};
  std::chrono::milliseconds read_timeout{std::chrono::seconds(120)};
  // Between the registration and the JOIN lines.
  std::chrono::milliseconds register_pause{std::chrono::seconds(3)};
  // After a lost connection, and after a failed connection attempt.
  std::chrono::milliseconds reconnect_pause{std::chrono::seconds(10)};
  std::chrono::milliseconds retry_pause{std::chrono::seconds(30)};
};

// A PRIVMSG that addresses the bot.
struct IrcPrivmsg {
  std::string sender;  // the nickname of the prefix
  std::string target;  // the third field: a channel, or the bot's nick for a private message
  std::string text;    // without the leading mentions, trimmed; may be empty
  bool operator==(const IrcPrivmsg&) const = default;
};

// `line` (trimmed) as a PRIVMSG to the bot `nick`: a message whose text begins with "@{nick}"
// (case matters), every leading "@{nick} " and "@{nick}" removed; or a private message (target
// `nick`), its text passed on whole. Nothing for any other line, and for an empty text.
std::optional<IrcPrivmsg> parse_irc_privmsg(std::string_view line, std::string_view nick);

// Where the reply to `message` goes: its channel, or its sender for a private message.
std::string irc_reply_target(const IrcPrivmsg& message);

// The PRIVMSG lines of `reply` to `target`: one per non-empty line (CR LF, LF and CR all break).
std::string irc_reply_lines(std::string_view target, std::string_view reply);

// Runs the bot until `stop` is requested; waits for its running turns before it returns.
void run_irc_client(const IrcBotSettings& settings, const BotInbound& inbound, const IrcClientTimings& timings,
                    std::stop_token stop);

// The body of the IRC bot thread: run_irc_client with the program's inbound handling, forever.
[[noreturn]] void irc_client_loop(IrcBotSettings settings);

}  // namespace zelt::remote
