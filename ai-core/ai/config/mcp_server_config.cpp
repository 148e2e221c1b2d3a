#include "ai/config/mcp_server_config.hpp"

namespace zelt::config {

McpServerConfig default_mcp_filesystem_server() {
  McpServerConfig server;
  server.name = "filesystem";
  server.command = "npx";
  server.args = {"-y", "@modelcontextprotocol/server-filesystem", "{workspace}"};
  return server;
}

}  // namespace zelt::config
