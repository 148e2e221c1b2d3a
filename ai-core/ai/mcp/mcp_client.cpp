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
  if (mcp_entry_is_remote(entry)) {
    const bool sse = entry.transport == config::McpTransportKind::Sse ||
                     (entry.transport == config::McpTransportKind::Auto && is_sse_url(entry.url));
    if (sse) {
      auto client = McpSseClient::connect(entry);
      if (!client) return std::unexpected(std::move(client.error()));
      return std::make_unique<McpClient>(std::move(*client));
    }
    auto client = McpHttpClient::connect(entry);
    if (!client) return std::unexpected(std::move(client.error()));
    return std::make_unique<McpClient>(std::move(*client));
  }
  auto stdio = McpStdioClient::connect(entry, limits);
  if (!stdio) return std::unexpected(std::move(stdio.error()));
  return std::make_unique<McpClient>(std::move(*stdio));
}

std::expected<std::string, std::string> call_mcp_tool(McpClient& client, std::string_view tool,
                                                      const nlohmann::json& arguments) {
  switch (client.kind()) {
    case McpClientKind::Http: return client.http().call_tool(tool, arguments);
    case McpClientKind::Sse: return client.sse().call_tool(tool, arguments);
    case McpClientKind::Stdio: break;
  }
  return client.stdio().call_tool(tool, arguments);
}

}  // namespace zelt::mcp
