// One MCP server of a tenant: the server entry's own keys and the tenant's three switches for it
// stand in one JSON object.
#pragma once

#include <string>
#include <vector>

#include "ai/config/mcp_server_config.hpp"
#include "base/record/record.hpp"

namespace zelt::mcp {

// The tenant's keys are read where they stand; every other key is held, in order, and the server
// entry is read from those at the end of the object (the keys it does not know are dropped). Only
// the object form reads: the mixed keys have no positions. `credential_ref` names a stored
// credential, never the credential itself; it is text, "" when absent, and null is refused.
struct TenantMcpServer {
  std::vector<std::string> allowed_tools;  // the server's tools the tenant may use
  bool enabled = true;
  std::string credential_ref;
  config::McpServerConfig server;
  bool operator==(const TenantMcpServer&) const = default;
};

constexpr auto record_fields(record::of<TenantMcpServer>) {
  using R = TenantMcpServer;
  using record::default_value;
  using record::field;
  return record::describe<R>("TenantMcpServer", field("allowed_tools", &R::allowed_tools, default_value),
                             field("enabled", &R::enabled, default_value),
                             field("credential_ref", &R::credential_ref, default_value),
                             record::flatten(&R::server));
}

}  // namespace zelt::mcp
