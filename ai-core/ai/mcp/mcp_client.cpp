#include "ai/mcp/mcp_client.hpp"

namespace zelt::mcp {

std::string_view mcp_client_kind_label(McpClientKind kind) {
  switch (kind) {
    case McpClientKind::Stdio: return "stdio";
    case McpClientKind::Http: return "http";
    case McpClientKind::Sse: return "sse";
  }
  return "stdio";
}

std::expected<std::unique_ptr<McpClient>, std::string> connect_mcp_server(const config::McpServerConfig& entry,
                                                                          const McpStdioLimits& limits) {
  // The streamable-HTTP and server-sent-event transports are not in this build: an entry with an
  // address is refused before anything is sent to it.
  if (mcp_entry_is_remote(entry)) return std::unexpected(std::string(kMcpRemoteUnavailable));
  auto stdio = McpStdioClient::connect(entry, limits);
  if (!stdio) return std::unexpected(std::move(stdio.error()));
  return std::make_unique<McpClient>(std::move(*stdio));
}

std::expected<std::string, std::string> call_mcp_tool(McpClient& client, std::string_view tool,
                                                      const nlohmann::json& arguments) {
  return client.stdio().call_tool(tool, arguments);
}

}  // namespace zelt::mcp
