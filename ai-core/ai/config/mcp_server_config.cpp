#include "ai/config/mcp_server_config.hpp"

#include <nlohmann/json.hpp>

namespace zelt::config {

McpServerConfig default_mcp_filesystem_server() {
  McpServerConfig server;
  server.name = "filesystem";
  server.command = "npx";
  server.args = {"-y", "@modelcontextprotocol/server-filesystem", "{workspace}"};
  return server;
}

ZELT_RECORD_CODEC_DEFINE(McpServerConfig)

}  // namespace zelt::config
