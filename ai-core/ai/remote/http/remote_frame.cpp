#include "ai/remote/http/remote_frame.hpp"

#include <algorithm>
#include <array>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "ai/config_store/config_store.hpp"
#include "ai/remote/callback_checks.hpp"
#include "ai/remote/remote_access.hpp"
#include "base/net_address.hpp"
#include "base/text_case.hpp"
#include "base/unsigned_decimal.hpp"
#include "base/utf8.hpp"

namespace zelt::remote_http {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kHeaderEnd = "\r\n\r\n";
constexpr std::string_view kLengthName = "content-length:";

std::mutex& table_mutex() {
  static std::mutex mu;
  return mu;
}
std::vector<RemoteRoute>& table() {
  static std::vector<RemoteRoute> rows;
  return rows;
}
std::mutex& session_mutex() {
  static std::mutex mu;
  return mu;
}
std::function<bool(std::string_view)>& session_check() {
  static std::function<bool(std::string_view)> check;
  return check;
}

// An optional "+", then only decimal digits within 64 bits; anything else reads as 0.
std::uint64_t parse_length(std::string_view text) { return base::parse_unsigned_decimal(text).value_or(0); }

// The first "Content-Length" line before the header end, decoded leniently: its value ends at a
// second colon. What the reader waits for.
std::uint64_t first_announced_length(std::string_view head) {
  const std::string text = base::decode_utf8_lossy(head);
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (base::ascii_lower(line.substr(0, kLengthName.size())) == kLengthName) {
      std::string_view value = line.substr(kLengthName.size());
      value = value.substr(0, value.find(':'));
      return parse_length(base::trim_unicode_space(value));
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return 0;
}

// The first two white-space separated words of the first line of `bytes`.
std::pair<std::string_view, std::string_view> first_two_words(std::string_view line) {
  std::array<std::string_view, 2> words;
  std::size_t count = 0;
  std::size_t i = 0;
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
  while (i < line.size() && count < 2) {
    while (i < line.size() && blank(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !blank(line[i])) ++i;
    if (i > start) words[count++] = line.substr(start, i - start);
  }
  return {words[0], words[1]};
}

const RemoteRoute* find_route(const std::vector<RemoteRoute>& routes, std::string_view method, std::string_view target) {
  for (const RemoteRoute& row : routes) {
    if (row.method != method) continue;
    if (row.match == RemoteMatch::Exact ? target == row.literal : target.starts_with(row.literal)) return &row;
  }
  return nullptr;
}

// The buffered bytes the frame allows `row` once its headers (h bytes and the empty line) are in.
std::size_t request_limit(const RemoteRoute* row, std::size_t head_size) {
  return row != nullptr && row->body_cap != 0 ? head_size + row->body_cap : kRemoteRequestCap;
}

// "/api/agents" (every agent's system prompt) and "/api/task-board" (the conversation's board) are
// on the list too, so a peer on the network reads neither without a login; the built-in texts of
// "/api/agents/soul-default" and "/api/slash-commands" stay open.
constexpr std::array<std::string_view, 10> kLoginExact = {
    "/api/test",   "/api/test/email",    "/api/tools",  "/api/tasks",      "/api/reload",
    "/api/skills", "/api/extensions",    "/api/keys/generate", "/api/agents", "/api/task-board"};
constexpr std::array<std::string_view, 14> kLoginPrefixes = {
    "/api/config", "/api/file",      "/api/logs",     "/api/chat",    "/api/relay",        "/api/skills/",
    "/api/memory", "/api/plugins",   "/api/workflows", "/api/mcp/packs", "/api/pairing",   "/api/channels",
    "/api/conversation", "/api/workspaces"};

}  // namespace

std::string remote_request_body(const RemoteRequest& request, std::size_t cap) {
  const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(request.announced_length, cap));
  std::string body(size, '\0');
  std::copy_n(request.body.data(), std::min(size, request.body.size()), body.data());
  return body;
}

std::string find_remote_header(std::string_view header_block, std::string_view name) {
  return remote::find_header(header_block, name).value_or("");
}

void add_remote_route(RemoteRoute route) {
  const std::lock_guard lock(table_mutex());
  table().push_back(std::move(route));
}

std::vector<RemoteRoute> remote_routes() {
  const std::lock_guard lock(table_mutex());
  return table();
}

void install_remote_session_check(std::function<bool(std::string_view token)> check) {
  const std::lock_guard lock(session_mutex());
  session_check() = std::move(check);
}

std::string bare_reply(std::string_view status) { return std::string(status) + "\r\n\r\n"; }

std::string bare_text_reply(std::string_view status, std::string_view text) {
  return std::string(status) + "\r\n\r\n" + std::string(text);
}

std::string json_reply(std::string_view status, std::string_view json) {
  return std::string(status) + "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(json.size()) +
         "\r\n\r\n" + std::string(json);
}

std::string json_charset_reply(std::string_view json) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " +
         std::to_string(json.size()) + "\r\n\r\n" + std::string(json);
}

std::string plain_text_reply(std::string_view text) {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(text.size()) + "\r\n\r\n" +
         std::string(text);
}

bool is_loopback_listen_network(std::string_view text) {
  text = base::trim_unicode_space(text);
  while (text.starts_with('[')) text.remove_prefix(1);
  while (text.ends_with(']')) text.remove_suffix(1);
  return base::ascii_iequals(text, "localhost") || base::is_loopback_address(text);
}

bool is_remote_ip_allowed(std::string_view peer_address) { return remote::source_ip_allowed(peer_address); }

bool remote_path_requires_auth(std::string_view target) {
  const std::string_view path = target.substr(0, target.find('?'));
  return std::ranges::find(kLoginExact, path) != kLoginExact.end() ||
         std::ranges::any_of(kLoginPrefixes, [path](std::string_view prefix) { return path.starts_with(prefix); });
}

bool check_remote_auth(std::string_view header_block, bool required, std::string_view peer_address) {
  if (!required) return true;
  const config::AiConfig config = config_store::current_ai_config();
  if (config.remote.admin_password.empty()) return is_loopback_listen_network(peer_address);
  const std::string token = find_remote_header(header_block, "x-auth");
  if (token.empty()) return false;
  std::function<bool(std::string_view)> check;
  {
    const std::lock_guard lock(session_mutex());
    check = session_check();
  }
  return check && check(token);
}

void serve_remote_webhook_connection(RemoteStream& stream, std::string_view peer_address) {
  serve_remote_webhook_connection(stream, peer_address, remote_routes(), RemoteFrameOptions{});
}

void serve_remote_webhook_connection(RemoteStream& stream, std::string_view peer_address,
                                     const std::vector<RemoteRoute>& routes, const RemoteFrameOptions& options) {
  const Clock::time_point start = Clock::now();
  std::string buffer;
  // Known once the header end is in: the bytes the whole request takes, and whether they pass the
  // route's cap (then reads stop there, so the buffer cannot outgrow it).
  std::optional<std::size_t> total;
  const RemoteRoute* row = nullptr;
  bool oversized = false;
  char chunk[kRemoteReadChunk];
  while (true) {
    if (Clock::now() - start > options.deadline) {
      // A silent peer is dropped; a request cut off by the deadline is answered, never guessed at.
      if (!buffer.empty()) stream.write_all(bare_reply("HTTP/1.1 408 Request Timeout"));
      return;
    }
    if (!total && buffer.size() > kRemoteRequestCap) {
      stream.write_all(bare_reply("HTTP/1.1 413 Payload Too Large"));
      return;
    }
    const std::size_t want = total ? std::min(kRemoteReadChunk, *total - buffer.size()) : kRemoteReadChunk;
    const std::ptrdiff_t got = stream.read_some(chunk, want);
    if (got == RemoteStream::kWouldBlock) {
      std::this_thread::sleep_for(options.idle_wait);
      continue;
    }
    if (got <= 0) break;
    buffer.append(chunk, static_cast<std::size_t>(got));
    if (!total) {
      const std::size_t h = buffer.find(kHeaderEnd);
      if (h == std::string::npos) continue;
      const std::uint64_t announced = first_announced_length(std::string_view(buffer).substr(0, h));
      const auto [method, target] = first_two_words(std::string_view(buffer).substr(0, buffer.find('\n')));
      row = find_route(routes, method, target);
      const std::size_t head = h + kHeaderEnd.size();
      const std::size_t limit = request_limit(row, head);
      // A declared body beyond the cap goes to the route at once (or is refused): waiting for it
      // would only fill memory.
      oversized = row != nullptr && row->body_cap != 0 ? announced > row->body_cap
                                                        : announced > limit + kRemoteReadChunk - head;
      if (oversized) break;
      total = head + static_cast<std::size_t>(announced);
    }
    if (buffer.size() >= *total) break;
  }
  if (buffer.empty()) return;

  // The request line and the header lines, each up to its line feed.
  std::string_view rest = buffer;
  const auto next_line = [&rest]() -> std::optional<std::string_view> {
    if (rest.empty()) return std::nullopt;
    const std::size_t end = rest.find('\n');
    const std::size_t size = end == std::string_view::npos ? rest.size() : end + 1;
    const std::string_view line = rest.substr(0, size);
    rest.remove_prefix(size);
    return line;
  };
  const std::optional<std::string_view> request_line = next_line();
  if (!request_line || !base::is_valid_utf8(*request_line)) return;
  const auto [method, target] = first_two_words(*request_line);
  if (target.empty()) return;

  RemoteRequest request;
  request.method = std::string(method);
  request.target = std::string(target);
  request.peer_address = std::string(peer_address);
  request.oversized = oversized;
  std::optional<std::uint64_t> first_length;
  bool lengths_disagree = false;
  while (true) {
    const std::string_view before = rest;
    const std::optional<std::string_view> line = next_line();
    if (!line) break;
    if (!base::is_valid_utf8(*line)) {
      rest = before;
      break;
    }
    if (base::is_unicode_blank(*line)) break;
    request.header_block.append(*line);
    if (base::ascii_lower(line->substr(0, kLengthName.size())) == kLengthName) {
      request.announced_length = parse_length(base::trim_unicode_space(line->substr(kLengthName.size())));
      if (first_length && *first_length != request.announced_length) lengths_disagree = true;
      first_length = request.announced_length;
    }
  }
  request.body = std::string(rest);

  if (!is_remote_ip_allowed(peer_address)) {
    stream.write_all(bare_text_reply("HTTP/1.1 403 Forbidden", "IP not allowed"));
    return;
  }
  if (remote_path_requires_auth(request.target) && !check_remote_auth(request.header_block, true, peer_address)) {
    stream.write_all(json_reply("HTTP/1.1 401 Unauthorized", R"({"error":"未授权，请先登录","ok":false})"));
    return;
  }
  // Two lengths that disagree make the body's end ambiguous: refused rather than guessed.
  if (lengths_disagree) {
    stream.write_all(bare_reply("HTTP/1.1 400 Bad Request"));
    return;
  }
  const RemoteRoute* route =
      request.method == "GET" || request.method == "POST" ? find_route(routes, request.method, request.target) : nullptr;
  if (route == nullptr) {
    stream.write_all(bare_reply("HTTP/1.1 404 Not Found"));
    return;
  }
  if (!route->checks_body_itself) {
    if (request.oversized) {
      stream.write_all(bare_reply("HTTP/1.1 413 Payload Too Large"));
      return;
    }
    // A body shorter than announced never reaches a route: zeros in its place would be stored.
    if (request.body.size() < request.announced_length) {
      stream.write_all(bare_reply("HTTP/1.1 400 Bad Request"));
      return;
    }
  }
  route->answer(request, stream);
}

}  // namespace zelt::remote_http
