// The keys of a tenant's MCP server entry: the tenant's own three (`enabled`, `credential_ref`,
// `allowed_tools`) sit in one JSON object beside the keys of the server entry itself, so each key
// read is either one of the three or passed on, with its value, to the server entry's reader.
#pragma once

#include <string>
#include <string_view>
#include <variant>

namespace zelt::mcp {

enum class TenantMcpServerField { Enabled, CredentialRef, AllowedTools };

// One of the three own fields (the key compared exactly), or the key itself (the empty key
// included) for the server entry.
std::variant<TenantMcpServerField, std::string> classify_tenant_mcp_server_key(std::string_view key);

}  // namespace zelt::mcp
