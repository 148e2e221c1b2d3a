// The server's own request and response: what a route handler sees and gives back, free of the
// network library. The listener fills a `Request` from the wire and writes the `Response`.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelt::server {

enum class Method { Get, Head, Post, Put, Delete, Patch, Options, Other };

// The request-line word of `method` ("GET", ...); "OTHER" for Other.
std::string_view method_word(Method method);
// The method a request-line word names (exact, upper case), Other for any other.
Method method_from_word(std::string_view word);

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The first value of header `name` (compared without regard to ASCII case), or nothing.
std::optional<std::string_view> header_value(const HeaderList& headers, std::string_view name);

struct Request {
  Method method = Method::Get;
  std::string path;   // the target up to "?"
  std::string query;  // after "?", without it; empty when none
  HeaderList headers;
  std::string body;
  std::string peer_address;  // the peer's IP address as text
  std::uint16_t peer_port = 0;
  // Set by the loopback middleware (access.hpp); false until then.
  bool peer_is_loopback = false;
};

// Where a streamed body goes: the listener's side of one response whose body is written piece by
// piece while it lasts (server-sent events).
class BodySink {
 public:
  virtual ~BodySink() = default;
  // Queues `bytes` as the next piece of the body; the connection writes what has gathered while
  // the producer goes on, and the producer waits only while a slow client leaves a quarter
  // megabyte unsent. False once the client has gone or the server closes the connection (nothing
  // is sent then; pieces queued just before may be lost with the client). The producer's thread
  // only, never a network thread.
  virtual bool write(std::string_view bytes) = 0;
  // False once the client has closed its side, a write failed or the server closes the
  // connection. Any thread.
  virtual bool client_connected() const = 0;
};

// Writes a streamed body into the sink and returns when the body is complete (or the client is
// gone). Runs on a thread of its own that the listener starts after the head was written.
using BodyProducer = std::function<void(BodySink& sink)>;

// A connection taken over after a handler accepted its upgrade (the WebSocket channel); the
// network library's types, so its definition lives in agent/server/ws/upgraded_connection.hpp.
struct UpgradedConnection;
// Takes over the connection on its network thread; must not block.
using UpgradeHandler = std::function<void(std::unique_ptr<UpgradedConnection>&& connection)>;

struct Response {
  int status = 200;
  HeaderList headers;
  std::string body;
  // When set, the body comes from this producer instead of `body`: the head goes out with
  // chunked transfer encoding and "Connection: close", then the producer writes the pieces.
  BodyProducer streamed_body;
  // When set, the connection is handed to it instead of writing this response (plain HTTP only;
  // over TLS it is answered 426 with a plain-text reason).
  UpgradeHandler upgrade;

  static Response json(int status, std::string body);
  // A plain-text reply ("text/plain; charset=utf-8").
  static Response plain_text(int status, std::string body);
  static Response empty(int status);
  static Response streamed(int status, HeaderList headers, BodyProducer producer);
};

// How a "+" of an address part reads: itself (a path), or a blank (a query or form value).
enum class PlusSign { Literal, Blank };

// `text` with its "%XX" escapes turned into their bytes (a "%" not followed by two hexadecimal
// digits stays as it is). The result is bytes: the caller decides how text that is not UTF-8 is met.
std::string percent_decode(std::string_view text, PlusSign plus);

// The first value of header `name` when it holds only tabs and the bytes 0x20-0x7E; nothing when it
// is missing or holds any other byte.
std::optional<std::string_view> visible_header_value(const HeaderList& headers, std::string_view name);

// The token of an "Authorization: Bearer <token>" header (the scheme word "Bearer" or "bearer",
// the token trimmed), or nothing when the header is missing, holds a byte other than a tab or
// 0x20-0x7E, has another scheme or an empty token.
std::optional<std::string> bearer_token_from_headers(const HeaderList& headers);

// The value of the `x-auth` header, trimmed; nothing when missing, blank, or holding a byte other
// than a tab or 0x20-0x7E.
std::optional<std::string> x_auth_from_headers(const HeaderList& headers);

}  // namespace zelt::server
