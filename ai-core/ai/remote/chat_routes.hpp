// How a text reaches the chat of a source whose bot answers through a connection or a place of its
// own (an IRC channel or nick, a Matrix room, a Discord channel): with every message it hands on,
// such a bot registers how a text goes to the place that message came from, so that what the
// agent says outside a message's own reply (a confirmation question, the answer to messages queued
// while a turn ran) reaches the same chat. The latest registration of a source wins; routes live
// as long as the process. Any thread; the lock is held only to copy or replace a route, never while
// a route sends.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

namespace zelt::remote {

// Sends a (non-blank) text; true when the platform took it.
using ChatRoute = std::function<bool(std::string_view text)>;

// At most this many sources keep a route; a new one beyond them replaces the least recently
// registered.
inline constexpr std::size_t kChatRouteLimit = 1024;

// Makes `route` the way to `source`'s chat, replacing an older one.
void register_chat_route(std::string_view source, ChatRoute route);
// Whether `source` has a route.
bool has_chat_route(std::string_view source);
// Sends `text` by the source's route: its answer, or nothing when the source has none.
std::optional<bool> send_by_chat_route(std::string_view source, std::string_view text);

}  // namespace zelt::remote
