// The direct chat endpoint of the remote listener, POST "/chat": {"message":…, "source":…,
// "attachments":[…], "message_id":…} in, {"reply":…} out, the message answered through the
// inbound queue. Guarded by the per-peer request budget and the `api_token` ("source" must equal
// it; without a token only loopback peers are answered, since any peer could otherwise run
// tools). A "source" equal to the token is replaced by a digest of it before it names a
// conversation, so the token never lands in a conversation id, a file name or a log line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "ai/remote/http/remote_frame.hpp"
#include "ai/remote/http/remote_inbound_queue.hpp"

namespace zelt::remote_http {

inline constexpr std::size_t kChatBodyLimit = 6'291'456;
inline constexpr std::size_t kChatMessageLimit = 65'536;
inline constexpr std::size_t kChatImageLimit = 4;

// The conversation source a request's "source" stands for: "http:token-" and the first 16
// hexadecimal digits of its SHA-256 when it is the API token, else the text unchanged.
std::string chat_source_key(std::string_view source, std::string_view api_token);

// Answers one POST "/chat" request on `stream`.
void answer_chat_request(const RemoteRequest& request, RemoteStream& stream, const RemoteReplyWaits& waits = {});

// The endpoint's row of the dispatch table (exact "/chat", its own body checks and cap).
RemoteRoute chat_route(const RemoteReplyWaits& waits = {});

}  // namespace zelt::remote_http
