#include "ai/mcp/tenant_mcp_server_key.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zelt::mcp {
namespace {

using Key = std::variant<TenantMcpServerField, std::string>;

TEST(TenantMcpServerKey, TheThreeOwnKeysAndEverythingElsePassedOn) {
  const std::vector<std::pair<std::string, Key>> cases{
      {"enabled", TenantMcpServerField::Enabled},
      {"credential_ref", TenantMcpServerField::CredentialRef},
      {"allowed_tools", TenantMcpServerField::AllowedTools},
      {"command", std::string("command")},
      {"Enabled", std::string("Enabled")},
      {"", std::string("")},
  };
  for (const auto& [key, expected] : cases) {
    SCOPED_TRACE(key);
    EXPECT_EQ(classify_tenant_mcp_server_key(key), expected);
  }
}

TEST(TenantMcpServerKey, OneObjectSplitsIntoTheTenantAndTheServerParts) {
  const auto entry = nlohmann::json::parse(R"({"enabled":true,"command":"npx","args":["srv"]})");
  bool enabled = false;
  nlohmann::json server = nlohmann::json::object();
  for (const auto& [key, value] : entry.items()) {
    auto field = classify_tenant_mcp_server_key(key);
    if (auto* own = std::get_if<TenantMcpServerField>(&field)) {
      if (*own == TenantMcpServerField::Enabled) enabled = value.get<bool>();
    } else {
      server[std::get<std::string>(field)] = value;
    }
  }
  EXPECT_TRUE(enabled);
  EXPECT_EQ(server, nlohmann::json::parse(R"({"command":"npx","args":["srv"]})"));
}

}  // namespace
}  // namespace zelt::mcp
