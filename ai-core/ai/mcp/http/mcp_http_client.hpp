// An MCP server reached over streamable HTTP: every JSON-RPC message is a POST to the server's
// address, answered with JSON or with an event stream that carries the answer; the session id the
// server gives with its "initialize" answer goes with every later request, and the protocol
// version agreed in the handshake from then on. Each step (the whole connect, one call) runs on
// the caller's thread under one limit that bounds all of its requests together. The owner
// serialises the calls on one client.
#pragma once

#include <atomic>
#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/config/mcp_server_config.hpp"
#include "ai/mcp/mcp_server_entry.hpp"

namespace zelt::mcp {

// The protocol version this client asks for in its handshake.
inline constexpr std::string_view kMcpHttpProtocolVersion = "2025-11-25";

// The limit of the whole connect (handshake and tool listing) and of one tool call; the time-out
// texts name them in seconds.
struct McpHttpLimits {
  std::chrono::seconds connect{30};
  std::chrono::seconds call{120};
};

// A tool result as one text and its error flag (`isError`, false when missing): the text items
// joined by line feeds; else `structuredContent` as compact JSON when it is not null; else the
// whole result as compact JSON with its members in the order resultType, content,
// structuredContent, isError, _meta.
std::pair<bool, std::string> mcp_call_result_text(const nlohmann::json& result);

class McpHttpClient {
 public:
  // Checks the url (its text is returned unchanged and nothing is sent when it fails), then
  // "initialize", "notifications/initialized" and every page of "tools/list". Errors: "MCP HTTP
  // 握手失败: {}", "MCP tools/list 失败: {}", "MCP HTTP 连接超时（{} 秒）".
  static std::expected<std::unique_ptr<McpHttpClient>, std::string> connect(const config::McpServerConfig& entry,
                                                                            McpHttpLimits limits = {});

  // Ends the session on the server (a DELETE carrying its id), when it has one.
  ~McpHttpClient();
  McpHttpClient(const McpHttpClient&) = delete;
  McpHttpClient& operator=(const McpHttpClient&) = delete;

  const std::string& name() const { return name_; }
  const std::string& url() const { return url_; }
  const std::vector<McpToolDescriptor>& tools() const { return tools_; }
  // Set by a complete connect; cleared when the server answers 404 to a request that carries the
  // session id (the session is gone), so the pool connects anew.
  bool alive() const { return alive_.load(); }

  // "tools/call" with `arguments`: null sends none, an object is sent as it is, any other value
  // as {"value": ...}. Errors: "MCP HTTP 调用超时（{} 秒）", "MCP HTTP 调用失败: {}", and the
  // result's text when it has `isError` true.
  std::expected<std::string, std::string> call_tool(std::string_view tool, const nlohmann::json& arguments);

  struct Failure {
    bool timed_out = false;
    std::string text;
  };

 private:
  McpHttpClient() = default;
  // POSTs `message` and, for a request (`id` set), gives its answer; a notification gives null.
  std::expected<nlohmann::json, Failure> exchange(const nlohmann::json& message, std::optional<std::uint64_t> id,
                                                  std::chrono::steady_clock::time_point deadline);
  std::expected<nlohmann::json, Failure> request(std::string_view method, nlohmann::json params,
                                                 std::chrono::steady_clock::time_point deadline);

  std::string name_;
  std::string url_;
  std::string bearer_token_;
  std::string session_id_;
  std::string protocol_version_;  // empty until the handshake has agreed one
  McpHttpLimits limits_;
  std::vector<McpToolDescriptor> tools_;
  std::uint64_t next_id_ = 1;
  std::atomic<bool> alive_{false};
};

}  // namespace zelt::mcp
