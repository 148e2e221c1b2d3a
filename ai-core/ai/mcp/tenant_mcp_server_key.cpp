#include "ai/mcp/tenant_mcp_server_key.hpp"

namespace zelt::mcp {

std::variant<TenantMcpServerField, std::string> classify_tenant_mcp_server_key(std::string_view key) {
  if (key == "enabled") return TenantMcpServerField::Enabled;
  if (key == "credential_ref") return TenantMcpServerField::CredentialRef;
  if (key == "allowed_tools") return TenantMcpServerField::AllowedTools;
  return std::string(key);
}

}  // namespace zelt::mcp
