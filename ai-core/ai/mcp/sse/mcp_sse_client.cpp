#include "ai/mcp/sse/mcp_sse_client.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "ai/mcp/mcp_sse_reader.hpp"
#include "ai/secret_guard/secret_redaction.hpp"
#include "base/channel.hpp"
#include "base/http/http_client.hpp"
#include "base/text_case.hpp"
#include "base/thread_name.hpp"
#include "base/utf8.hpp"

namespace zelt::mcp {

namespace {

using Clock = std::chrono::steady_clock;
// A piece of the stream's body, or the read failure that ended it; the channel closes at its end.
using SseBodyPiece = std::expected<std::string, std::string>;
// The GET's status once its head arrived, or why it could not be sent.
using SseHead = std::expected<int, std::string>;

constexpr auto kStashPoll = std::chrono::milliseconds(200);
constexpr auto kPostTimeout = std::chrono::seconds(120);

http::Headers sse_auth_headers(http::Headers headers, const std::string& token) {
  if (!token.empty()) headers.push_back({"Authorization", fmt::format("Bearer {}", token)});
  return headers;
}

// Hands the GET's head and body over to the connect and to the reader.
class SseGetReceiver final : public http::StreamReceiver {
 public:
  SseGetReceiver(std::shared_ptr<base::Channel<SseHead>> head, std::shared_ptr<base::Channel<SseBodyPiece>> body,
                 std::shared_ptr<std::atomic<bool>> running)
      : head_(std::move(head)), body_(std::move(body)), running_(std::move(running)) {}

  http::StreamControl on_head(const http::ResponseHead& head) override {
    head_->send(head.status);
    started_ = true;
    const bool ok = head.status >= 200 && head.status <= 299;
    return ok ? http::StreamControl::Continue : http::StreamControl::Stop;
  }
  http::StreamControl on_body(std::string_view bytes) override {
    body_->send(std::string(bytes));
    return running_->load() ? http::StreamControl::Continue : http::StreamControl::Stop;
  }
  bool started() const { return started_; }

 private:
  std::shared_ptr<base::Channel<SseHead>> head_;
  std::shared_ptr<base::Channel<SseBodyPiece>> body_;
  std::shared_ptr<std::atomic<bool>> running_;
  bool started_ = false;
};

// The reader's byte source over the pieces the GET thread hands over.
SseByteSource sse_piece_source(std::shared_ptr<base::Channel<SseBodyPiece>> body) {
  return [body, pending = std::string(), at = std::size_t{0}](char* buffer,
                                                             std::size_t size) mutable
         -> std::expected<std::size_t, std::string> {
    while (at == pending.size()) {
      auto piece = body->receive();
      if (!piece) return 0;
      if (!*piece) return std::unexpected(std::move(piece->error()));
      pending = std::move(**piece);
      at = 0;
    }
    const std::size_t n = std::min(size, pending.size() - at);
    std::memcpy(buffer, pending.data() + at, n);
    at += n;
    return n;
  };
}

std::optional<std::uint64_t> decimal_id(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

struct McpSseClient::Shared {
  std::shared_ptr<base::Channel<SseEvent>> events = std::make_shared<base::Channel<SseEvent>>();
  std::shared_ptr<std::atomic<bool>> running = std::make_shared<std::atomic<bool>>(true);
  std::atomic<bool> reader_ended{false};
  std::atomic<std::uint64_t> next_id{1};
  std::mutex stash_mu;
  std::optional<nlohmann::json> stash;
};

std::optional<std::uint64_t> read_mcp_message_id(const nlohmann::json& message) {
  if (!message.is_object()) return std::nullopt;
  const auto id = message.find("id");
  if (id == message.end()) return std::nullopt;
  if (id->is_number_unsigned()) return id->get<std::uint64_t>();
  if (id->is_number_integer()) return static_cast<std::uint64_t>(id->get<std::int64_t>());
  if (id->is_string()) return decimal_id(id->get_ref<const std::string&>());
  return std::nullopt;
}

std::optional<nlohmann::json> read_mcp_sse_post_answer(const http::Headers& headers, std::string_view body) {
  const auto type = http::find_header(headers, "Content-Type");
  const bool visible = type && std::all_of(type->begin(), type->end(), [](char c) {
                         return c == '\t' || (c >= 0x20 && c < 0x7f);
                       });
  if (!visible || base::ascii_lower(*type).find("application/json") == std::string::npos) return std::nullopt;
  auto value = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::expected<std::unique_ptr<McpSseClient>, std::string> McpSseClient::connect(const config::McpServerConfig& entry,
                                                                                McpSseLimits limits) {
  auto url = validate_mcp_url(entry.url);
  if (!url) return std::unexpected(std::move(url.error()));

  std::unique_ptr<McpSseClient> client(new McpSseClient());
  client->name_ = entry.name;
  client->limits_ = limits;
  client->bearer_token_ = secret_guard::expand_secret_references(base::trim_unicode_space(entry.bearer_token));
  client->shared_ = std::make_shared<Shared>();
  const auto shared = client->shared_;

  // The GET runs on its own thread for as long as the stream lasts (no overall time-out); it ends
  // once the running flag is cleared (polled while the stream is idle) or the stream ends.
  auto head = std::make_shared<base::Channel<SseHead>>();
  auto body = std::make_shared<base::Channel<SseBodyPiece>>();
  http::HttpRequest get;
  get.method = http::Method::Get;
  get.url = *url;
  get.headers = sse_auth_headers({{"Accept", "text/event-stream"}, {"Cache-Control", "no-cache"}},
                                 client->bearer_token_);
  get.timeout = std::chrono::milliseconds(0);
  get.should_abort = [running = shared->running] { return !running->load(); };
  try {
    std::thread([get = std::move(get), head, body, running = shared->running] {
      base::name_this_thread("mcp-sse-get");
      http::HttpClient http;
      SseGetReceiver receiver(head, body, running);
      auto ended = http.stream(get, receiver);
      if (!ended && !receiver.started()) head->send(std::unexpected(ended.error().full_text()));
      if (!ended && receiver.started()) body->send(std::unexpected(ended.error().full_text()));
      head->close();
      body->close();
    }).detach();
  } catch (const std::system_error& e) {
    return std::unexpected(std::string(e.what()));
  }
  // From here on a failure clears the running flag (the client's release), ending both threads.
  const auto deadline = Clock::now() + limits.endpoint;
  const std::string no_endpoint = fmt::format("MCP SSE 未收到 endpoint 事件（{} 秒）", limits.endpoint.count());
  auto status = head->receive_until(deadline);
  if (!status) {
    if (status.error() == base::ReceiveError::Timeout) return std::unexpected(no_endpoint);
    return std::unexpected(std::string("MCP SSE 连接在握手前断开"));
  }
  if (!*status) return std::unexpected(fmt::format("MCP SSE GET 失败: {}", status->error()));
  if (**status < 200 || **status > 299)
    return std::unexpected(fmt::format("MCP SSE GET HTTP {}", http::status_text(**status)));

  try {
    std::thread([context = SseReaderContext{sse_piece_source(body), *url, shared->events, shared->running},
                 shared]() mutable {
      base::name_this_thread("mcp-sse-reader");
      read_mcp_sse_events(std::move(context));
      shared->reader_ended = true;
    }).detach();
  } catch (const std::system_error& e) {
    return std::unexpected(std::string(e.what()));
  }

  for (;;) {
    auto event = shared->events->receive_until(deadline);
    if (!event) {
      if (event.error() == base::ReceiveError::Timeout) return std::unexpected(no_endpoint);
      return std::unexpected(std::string("MCP SSE 连接在握手前断开"));
    }
    if (auto* endpoint = std::get_if<SseEndpoint>(&*event)) {
      client->endpoint_ = std::move(endpoint->url);
      break;
    }
    if (auto* closed = std::get_if<SseClosed>(&*event)) return std::unexpected(std::move(closed->reason));
  }

  auto initialized = client->request("initialize", mcp_initialize_params("2024-11-05"), limits.connect);
  if (!initialized) return std::unexpected(std::move(initialized.error()));
  if (initialized->contains("error"))
    return std::unexpected(fmt::format("MCP SSE initialize 错误: {}", compact_json_text(*initialized)));
  if (auto sent = client->post({{"jsonrpc", "2.0"},
                                {"method", "notifications/initialized"},
                                {"params", nlohmann::json::object()}});
      !sent)
    return std::unexpected(std::move(sent.error()));
  auto listed = client->request("tools/list", nlohmann::json::object(), limits.connect);
  if (!listed) return std::unexpected(std::move(listed.error()));
  client->tools_ = listed_mcp_tools(*listed);
  client->connected_ = true;
  return client;
}

McpSseClient::~McpSseClient() {
  // Release: the GET thread sees the flag within its poll interval and closes the stream, which
  // ends the reader as well.
  if (shared_) shared_->running->store(false);
}

bool McpSseClient::alive() const { return connected_ && !shared_->reader_ended.load(); }

std::expected<void, std::string> McpSseClient::post(const nlohmann::json& message) {
  http::HttpClientOptions options;
  options.timeout = kPostTimeout;
  http::HttpClient http(options);
  http::HttpRequest request;
  request.method = http::Method::Post;
  request.url = endpoint_;
  request.headers = sse_auth_headers(
      {{"Content-Type", "application/json"}, {"Accept", "application/json, text/event-stream"}}, bearer_token_);
  request.body = compact_json_text(message);
  auto answer = http.send(request);
  if (!answer) return std::unexpected(fmt::format("MCP SSE POST 失败: {}", answer.error().full_text()));
  if (!answer->is_success()) return std::unexpected(fmt::format("MCP SSE POST HTTP {}", http::status_text(answer->status)));
  if (auto value = read_mcp_sse_post_answer(answer->headers, answer->body)) {
    std::lock_guard lock(shared_->stash_mu);
    shared_->stash = std::move(*value);
  }
  return {};
}

std::expected<nlohmann::json, std::string> McpSseClient::request(std::string_view method, nlohmann::json params,
                                                                 std::chrono::seconds timeout) {
  const std::uint64_t id = shared_->next_id.fetch_add(1);
  if (auto sent = post({{"id", id}, {"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}}); !sent)
    return std::unexpected(std::move(sent.error()));
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const auto now = Clock::now();
    if (now >= deadline) return std::unexpected(fmt::format("MCP SSE 等待响应超时（{} 秒）", timeout.count()));
    {
      std::lock_guard lock(shared_->stash_mu);
      if (shared_->stash && read_mcp_message_id(*shared_->stash) == id) {
        nlohmann::json answer = std::move(*shared_->stash);
        shared_->stash.reset();
        return answer;
      }
    }
    auto event = shared_->events->receive_until(std::min(deadline, now + kStashPoll));
    if (!event) {
      if (event.error() == base::ReceiveError::Closed) return std::unexpected(std::string("MCP SSE 连接已断开"));
      continue;
    }
    if (auto* closed = std::get_if<SseClosed>(&*event)) return std::unexpected(std::move(closed->reason));
    if (auto* message = std::get_if<SseMessage>(&*event); message && read_mcp_message_id(message->value) == id)
      return std::move(message->value);
  }
}

std::expected<std::string, std::string> McpSseClient::call_tool(std::string_view tool,
                                                                const nlohmann::json& arguments) {
  nlohmann::json params = {{"arguments", arguments.is_null() ? nlohmann::json::object() : arguments}, {"name", tool}};
  auto answer = request("tools/call", std::move(params), limits_.call);
  if (!answer) return std::unexpected(std::move(answer.error()));
  if (const auto error = answer->find("error"); error != answer->end())
    return std::unexpected(compact_json_text(*error));
  const auto result = answer->find("result");
  const nlohmann::json body = result == answer->end() ? nlohmann::json() : *result;
  if (body.is_object() && body.value("isError", nlohmann::json()) == true)
    return std::unexpected(compact_json_text(body));
  if (auto texts = mcp_result_texts(body)) return std::move(*texts);
  return compact_json_text(body);
}

}  // namespace zelt::mcp
