// Test helpers of the MCP client: server entries for the scripted stdio server beside the tests
// and for the real MCP servers the tests install (scripts/setup-mcp-peers.sh). Tests only.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "ai/config/mcp_server_config.hpp"
#include "ai/config/mcp_settings.hpp"
#include "base/testing/source_root.hpp"

namespace zelt::mcp::testing {

// node with the scripted server and `options` (--no-tools, --many N, --dir FOLDER).
inline config::McpServerConfig scripted_mcp_entry(std::string name, std::vector<std::string> options = {}) {
  config::McpServerConfig entry;
  entry.name = std::move(name);
  entry.command = "node";
  entry.args = {(zelt::testing::source_root() / "ai-core/ai/mcp/testdata/scripted_mcp_server.js").string()};
  for (auto& option : options) entry.args.push_back(std::move(option));
  return entry;
}

// A server reached at `url`, with a bearer token and a transport.
inline config::McpServerConfig remote_mcp_entry(std::string name, std::string url, std::string token = "",
                                                config::McpTransportKind transport = config::McpTransportKind::Auto) {
  config::McpServerConfig entry;
  entry.name = std::move(name);
  entry.url = std::move(url);
  entry.bearer_token = std::move(token);
  entry.transport = transport;
  return entry;
}

// The entry script of an installed peer package, e.g. "server-everything".
inline std::filesystem::path mcp_peer_script(const std::string& package) {
  return zelt::testing::source_root() / "tests/fixtures/mcp_peers/node_modules/@modelcontextprotocol" / package /
         "dist/index.js";
}

// MCP on, no auto-start, exactly `servers`.
inline config::McpSettings mcp_settings_with(std::vector<config::McpServerConfig> servers) {
  config::McpSettings settings;
  settings.enabled = true;
  settings.auto_start = false;
  settings.servers = std::move(servers);
  return settings;
}

}  // namespace zelt::mcp::testing
