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

  McpClientKind kind() const { return McpClientKind::Stdio; }
  const std::string& name() const { return stdio_->name(); }
  const std::vector<McpToolDescriptor>& tools() const { return stdio_->tools(); }
  bool alive() const { return stdio_->alive(); }
  McpStdioClient& stdio() { return *stdio_; }

 private:
  std::unique_ptr<McpStdioClient> stdio_;
};

// The text of every entry with an address until the remote transports are in this build.
inline constexpr std::string_view kMcpRemoteUnavailable = "MCP 远程传输在此构建中不可用";

// Connects `entry`: a blank `url` starts a local server over its standard streams (`transport`
// not read); an entry with an address answers kMcpRemoteUnavailable. The transport's error text
// is returned unchanged; a client is never handed out half-connected.
std::expected<std::unique_ptr<McpClient>, std::string> connect_mcp_server(const config::McpServerConfig& entry,
                                                                          const McpStdioLimits& limits = {});

// Calls `tool` with `arguments` on `client`: the transport's result text or its error text.
std::expected<std::string, std::string> call_mcp_tool(McpClient& client, std::string_view tool,
                                                      const nlohmann::json& arguments);

}  // namespace zelt::mcp
