// Test helpers of the tool registry: custom tools, a tenant installed for a scope, and the names
// of a tool list.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/tool_catalog/registry/custom_tool.hpp"
#include "ai/tool_catalog/registry/tenant_seam.hpp"

namespace zelt::tools::testing {

inline CustomTool custom_tool(std::string name, std::optional<std::string> source = std::nullopt) {
  return {name, "custom " + name,
          nlohmann::json{{"type", "object"}, {"properties", {{"x", {{"type", "string"}, {"description", "参数"}}}}}},
          "echo {x}", std::move(source)};
}

// Registers `tools` for the guard's lifetime and empties the registry afterwards.
class ScopedCustomTools {
 public:
  explicit ScopedCustomTools(std::vector<CustomTool> tools) { EXPECT_TRUE(replace_custom_tools(std::move(tools))); }
  ~ScopedCustomTools() { EXPECT_TRUE(replace_custom_tools({})); }
  ScopedCustomTools(const ScopedCustomTools&) = delete;
  ScopedCustomTools& operator=(const ScopedCustomTools&) = delete;
};

// Makes every thread run inside the given tenant (with the given record, or an unresolvable one)
// for the guard's lifetime.
class ScopedTenant {
 public:
  ScopedTenant(std::string tenant_id, std::optional<std::vector<std::string>> enabled_plugins) {
    TenantServices services;
    services.current_tenant = [tenant_id] { return std::optional<TenantContext>(TenantContext{tenant_id, "", "", "", 0}); };
    services.current_tenant_record = [tenant_id, enabled_plugins]() -> std::expected<TenantRecord, std::string> {
      if (!enabled_plugins) return std::unexpected(std::string("unknown tenant"));
      return TenantRecord{tenant_id, tenant_id, 0, *enabled_plugins, {}, {}};
    };
    install_tenant_services(std::move(services));
  }
  ~ScopedTenant() { install_tenant_services({}); }
  ScopedTenant(const ScopedTenant&) = delete;
  ScopedTenant& operator=(const ScopedTenant&) = delete;
};

inline std::vector<std::string> tool_names(const nlohmann::json& list) {
  std::vector<std::string> names;
  for (const auto& definition : list) names.push_back(definition["function"]["name"].get<std::string>());
  return names;
}

}  // namespace zelt::tools::testing
