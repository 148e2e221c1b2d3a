// An MCP server reached over the older HTTP transport with server-sent events: a long-lived GET
// whose answer is an event stream names the address to post to (`endpoint`), every JSON-RPC
// message goes out as a POST to it, and answers come back as `message` events on the stream or,
// with some servers, as the JSON body of the POST's own answer (kept in a stash). The stream is
// read on a thread named "mcp-sse-reader" (read_mcp_sse_events); the GET itself runs on a thread
// of its own that hands the body's bytes over. Requests run on the caller's thread; the owner
// serialises them, since a waiting request drops every message that is not its answer.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/config/mcp_server_config.hpp"
#include "ai/mcp/mcp_server_entry.hpp"
#include "base/http/http_message.hpp"

namespace zelt::mcp {

// How long the connect waits for the `endpoint` event, and how long a request waits for its
// answer (the handshake's requests, a tool call). The texts name the value in seconds.
struct McpSseLimits {
  std::chrono::seconds endpoint{30};
  std::chrono::seconds connect{30};
  std::chrono::seconds call{120};
};

// A message's `id` as an unsigned 64-bit number: a JSON integer (a negative one keeps its two's
// complement bits) or a string of decimal digits with an optional leading "+"; nothing otherwise.
std::optional<std::uint64_t> read_mcp_message_id(const nlohmann::json& message);

// The message a server put into the body of its answer to a POST: the JSON body of an answer
// whose content type, all visible ASCII, says "application/json" (any case); nothing otherwise
// (the answer then comes over the event stream).
std::optional<nlohmann::json> read_mcp_sse_post_answer(const http::Headers& headers, std::string_view body);

class McpSseClient {
 public:
  // Checks the url, opens the stream, waits for the endpoint, then "initialize",
  // "notifications/initialized" and "tools/list". Errors: the url check's text, "MCP SSE GET 失败:
  // {}", "MCP SSE GET HTTP {status}", the reader's end text or "MCP SSE 连接在握手前断开",
  // "MCP SSE 未收到 endpoint 事件（{} 秒）", "MCP SSE initialize 错误: {answer}" and the request
  // texts. A failed connect stops its threads.
  static std::expected<std::unique_ptr<McpSseClient>, std::string> connect(const config::McpServerConfig& entry,
                                                                           McpSseLimits limits = {});

  // Closes the stream, so both threads end with the client.
  ~McpSseClient();
  McpSseClient(const McpSseClient&) = delete;
  McpSseClient& operator=(const McpSseClient&) = delete;

  const std::string& name() const { return name_; }
  const std::string& endpoint() const { return endpoint_; }
  const std::vector<McpToolDescriptor>& tools() const { return tools_; }
  // Set by a complete connect; cleared once the stream has ended, so the pool connects anew.
  bool alive() const;

  // POSTs `message`; a JSON answer body goes into the stash. Errors: "MCP SSE POST 失败: {}",
  // "MCP SSE POST HTTP {status}".
  std::expected<void, std::string> post(const nlohmann::json& message);

  // Sends a request with the next id and waits for its answer, from the stream or the stash; an
  // `error` member is the caller's to judge. Errors: the post's, "MCP SSE 等待响应超时（{} 秒）",
  // the reader's end text (once), then "MCP SSE 连接已断开".
  std::expected<nlohmann::json, std::string> request(std::string_view method, nlohmann::json params,
                                                     std::chrono::seconds timeout);

  // "tools/call": the result's text items joined by line feeds, else the result as compact JSON.
  // An `error` answer fails with that member as compact JSON, a result with `isError` true with
  // the result as compact JSON.
  std::expected<std::string, std::string> call_tool(std::string_view tool, const nlohmann::json& arguments);

  struct Shared;

 private:
  McpSseClient() = default;

  std::string name_;
  std::string endpoint_;
  std::string bearer_token_;
  McpSseLimits limits_;
  std::vector<McpToolDescriptor> tools_;
  std::shared_ptr<Shared> shared_;
  bool connected_ = false;
};

}  // namespace zelt::mcp
