// The connected client of one MCP server, whatever the transport, and the one choice of the
// transport for a server entry. The pool reaches the transports only through these.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/config/mcp_server_config.hpp"
#include "ai/mcp/mcp_server_entry.hpp"
#include "ai/mcp/http/mcp_http_client.hpp"
#include "ai/mcp/sse/mcp_sse_client.hpp"
#include "ai/mcp/stdio/mcp_stdio_client.hpp"

namespace zelt::mcp {

enum class McpClientKind { Stdio, Http, Sse };

// "stdio", "http" or "sse".
std::string_view mcp_client_kind_label(McpClientKind kind);

// One connected server: its name, the tools it listed when it connected (in its order) and
// whether it is still alive. Releasing it closes the transport (a local server's child ends).
// One call at a time: the owner serialises the calls.
class McpClient {
 public:
  explicit McpClient(std::unique_ptr<McpStdioClient> stdio) : stdio_(std::move(stdio)) {}
  explicit McpClient(std::unique_ptr<McpHttpClient> http) : http_(std::move(http)) {}
  explicit McpClient(std::unique_ptr<McpSseClient> sse) : sse_(std::move(sse)) {}

  McpClientKind kind() const {
    return stdio_ ? McpClientKind::Stdio : http_ ? McpClientKind::Http : McpClientKind::Sse;
  }
  const std::string& name() const { return stdio_ ? stdio_->name() : http_ ? http_->name() : sse_->name(); }
  const std::vector<McpToolDescriptor>& tools() const {
    return stdio_ ? stdio_->tools() : http_ ? http_->tools() : sse_->tools();
  }
  bool alive() const { return stdio_ ? stdio_->alive() : http_ ? http_->alive() : sse_->alive(); }
  // The transport's client; only the one of kind() is there.
  McpStdioClient& stdio() { return *stdio_; }
  McpHttpClient& http() { return *http_; }
  McpSseClient& sse() { return *sse_; }

 private:
  std::unique_ptr<McpStdioClient> stdio_;
  std::unique_ptr<McpHttpClient> http_;
  std::unique_ptr<McpSseClient> sse_;
};

// Connects `entry`: a blank `url` starts a local server over its standard streams (`transport`
// not read); an address is reached over server-sent events for the `transport` "sse" and for
// "auto" with an address that looks like an event stream (is_sse_url), else over streamable
// HTTP. The transport's error text is returned unchanged; a client is never handed out
// half-connected.
std::expected<std::unique_ptr<McpClient>, std::string> connect_mcp_server(const config::McpServerConfig& entry,
                                                                          const McpStdioLimits& limits = {});

// Calls `tool` with `arguments` on `client`: the transport's result text or its error text.
std::expected<std::string, std::string> call_mcp_tool(McpClient& client, std::string_view tool,
                                                      const nlohmann::json& arguments);

}  // namespace zelt::mcp
