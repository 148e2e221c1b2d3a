// The frame of the remote HTTP listener: one request per connection, read within a deadline and a
// size cap, its request line and header block parsed, the address filter and the login rule
// applied, and the request handed to the first matching route of the installed table, which
// writes the single answer. The frame is small on purpose (no keep-alive, no chunked bodies, no
// decoding of the target) and byte-exact in its answers, so it is its own code rather than the
// main server's engine, whose parsing and replies differ. Any thread; one call per connection.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zelt::remote_http {

// The connection as the frame sees it: a non-blocking byte stream, plain or TLS.
class RemoteStream {
 public:
  virtual ~RemoteStream() = default;
  // Up to `size` bytes into `buffer`: their count; 0 at the end of the stream or on an error;
  // kWouldBlock when nothing is waiting now.
  virtual std::ptrdiff_t read_some(char* buffer, std::size_t size) = 0;
  // Writes all of `bytes`, waiting for the socket as needed; a failure is dropped.
  virtual void write_all(std::string_view bytes) = 0;
  // Pushes out what a TLS session still holds; nothing on a plain socket.
  virtual void flush() {}
  static constexpr std::ptrdiff_t kWouldBlock = -1;
};

// The frame's cap of buffered bytes for an ordinary target.
inline constexpr std::size_t kRemoteRequestCap = 1'048'576;
// The longest single read.
inline constexpr std::size_t kRemoteReadChunk = 4'096;
// The cap of a body read for a route that names none.
inline constexpr std::size_t kRemoteBodyReadCap = 65'536;

// One parsed request as the routes get it.
struct RemoteRequest {
  std::string method;
  // As sent, query included.
  std::string target;
  // Every header line as received, line ends included.
  std::string header_block;
  // The last "Content-Length" line's value; 0 when there is none or it is not a number.
  std::uint64_t announced_length = 0;
  // The bytes received after the empty line (may be fewer than announced for a route that checks
  // its body itself).
  std::string body;
  std::string peer_address;
  // The announced body went past the route's cap and was not read.
  bool oversized = false;
};

// The body as a route reads it: min(announced, cap) bytes of the received body.
std::string remote_request_body(const RemoteRequest& request, std::size_t cap = kRemoteBodyReadCap);

// The first non-empty trimmed value of the header `name` (compared ignoring ASCII case).
std::string find_remote_header(std::string_view header_block, std::string_view name);

enum class RemoteMatch { Exact, Prefix };

// One row of the dispatch table.
struct RemoteRoute {
  std::string method;  // "GET" or "POST"
  std::string literal;
  RemoteMatch match = RemoteMatch::Exact;
  std::function<void(const RemoteRequest& request, RemoteStream& stream)> answer;
  // The most body bytes the route takes; 0: the frame's own cap covers the whole request.
  std::size_t body_cap = 0;
  // The route answers a body above its cap or shorter than announced itself; otherwise the frame
  // answers the bare 413 or 400 and the route never sees it.
  bool checks_body_itself = false;
};

// Appends `route` to the process's table, tried in order after the rows added before it.
// Program start.
void add_remote_route(RemoteRoute route);
// The process's table (a copy).
std::vector<RemoteRoute> remote_routes();

struct RemoteFrameOptions {
  std::chrono::milliseconds deadline = std::chrono::seconds(30);
  std::chrono::milliseconds idle_wait = std::chrono::milliseconds(50);
  // The table a listener serves; null: the process's table (tests give a table of their own).
  std::shared_ptr<const std::vector<RemoteRoute>> routes;
};

// Serves one request of `stream` from `peer_address` with the process's table.
void serve_remote_webhook_connection(RemoteStream& stream, std::string_view peer_address);
// The same with a table and options of the caller's.
void serve_remote_webhook_connection(RemoteStream& stream, std::string_view peer_address,
                                     const std::vector<RemoteRoute>& routes, const RemoteFrameOptions& options);

// The address filter over the current configuration's `blocked_ips` and `allowed_ips`.
bool is_remote_ip_allowed(std::string_view peer_address);
// Whether `target` (cut at its first "?") is on the login list.
bool remote_path_requires_auth(std::string_view target);
// The login rule: with an `admin_password`, the first non-empty "x-auth" value must be a live
// console session (never the password itself); without one, only a loopback peer passes.
bool check_remote_auth(std::string_view header_block, bool required, std::string_view peer_address);

// Whether `text` (trimmed, brackets stripped) names the loopback: "localhost" in any case,
// 127.x.x.x or ::1.
bool is_loopback_listen_network(std::string_view text);

// The console-session check the login rule uses; the server installs it at program start.
// Without one no session is known and every request with a password set is refused.
void install_remote_session_check(std::function<bool(std::string_view token)> check);

// Reply forms, each the whole answer of a route.
std::string bare_reply(std::string_view status);
std::string bare_text_reply(std::string_view status, std::string_view text);
std::string json_reply(std::string_view status, std::string_view json);
std::string json_charset_reply(std::string_view json);
std::string plain_text_reply(std::string_view text);

}  // namespace zelt::remote_http
