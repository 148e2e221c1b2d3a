#include "ai/mcp/tenant_mcp_server_key.hpp"

#include <array>

#include "ai/mcp/tenant_mcp_server.hpp"
#include "base/record/record_keys.hpp"

namespace zelt::mcp {

std::variant<TenantMcpServerField, std::string> classify_tenant_mcp_server_key(std::string_view key) {
  // The tenant's own fields in the record's declaration order; the server entry (declared with
  // the empty key) and every other position stand for the server entry's keys.
  static constexpr std::array kOwn = {TenantMcpServerField::AllowedTools, TenantMcpServerField::Enabled,
                                      TenantMcpServerField::CredentialRef};
  const std::size_t position = record::field_position<TenantMcpServer>(key);
  if (position < kOwn.size() && !key.empty()) return kOwn[position];
  return std::string(key);
}

}  // namespace zelt::mcp
