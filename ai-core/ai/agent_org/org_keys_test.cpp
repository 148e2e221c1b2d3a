#include "ai/agent_org/org_keys.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zelt::agent_org {
namespace {

using Matcher = std::size_t (*)(std::string_view);

struct KeyTable {
  const char* record;
  Matcher match;
  std::vector<std::string_view> keys;
};

std::vector<KeyTable> tables() {
  return {
      {"OrgDefinition", org_definition_field_ident,
       {"id", "name", "version", "kind", "teams", "coordinator", "workspace", "roles", "channels",
        "allowed_channel_kinds", "routines", "approval", "trading", "budget", "secondmates"}},
      {"OrgRole", org_role_field_ident,
       {"id", "name", "agent", "reports_to", "capabilities", "tools", "skills", "memory_scope", "worktree",
        "instructions"}},
      {"OrgChannel", org_channel_field_ident,
       {"id", "members", "im_sources", "mode", "allowed_roles", "default_role", "notify"}},
      {"OrgRoutine", org_routine_field_from_str, {"id", "role", "schedule", "description"}},
      {"OrgApproval", org_approval_field_from_str, {"writes", "merge", "ticket_required"}},
      {"TradingPolicy", trading_policy_field_from_str, {"mode", "allow_live", "max_order_notional", "require_ticket"}},
      {"OrgBudget", org_budget_field_from_str, {"max_tokens", "max_cost_usd", "enforce"}},
      {"Secondmate", field_ident_host_mode_endpoint,
       {"id", "agent", "host", "endpoint", "token_env", "enabled", "mode", "workspace_key"}},
      {"SecondmateJobStatus", secondmate_job_status_field_from_str,
       {"job_id", "status", "progress", "usage", "result", "error", "created_at", "updated_at"}},
      {"SecondmateJobResult", secondmate_job_result_field_from_str, {"summary", "report_markdown", "warnings"}},
      {"SecondmateUsage", secondmate_usage_field_from_str, {"tokens", "cost_usd"}},
      {"SecondmateHealth", secondmate_health_field_from_str, {"ok", "version", "capabilities", "workspace_keys"}},
  };
}

TEST(OrgRecordKeys, EveryKeyMatchesItsPositionOnly) {
  for (const KeyTable& t : tables()) {
    SCOPED_TRACE(t.record);
    for (std::size_t i = 0; i < t.keys.size(); ++i) {
      EXPECT_EQ(t.match(t.keys[i]), i) << t.keys[i];
      std::string upper(t.keys[i]);
      for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
      EXPECT_EQ(t.match(upper), t.keys.size()) << upper;
      EXPECT_EQ(t.match(std::string(t.keys[i]) + " "), t.keys.size());
    }
    EXPECT_EQ(t.match(""), t.keys.size());
  }
}

TEST(OrgRecordKeys, KeysSharedOrNotBetweenRecords) {
  // Three different workspace keys, each "other" in the other two records.
  EXPECT_EQ(org_definition_field_ident("workspace"), 6u);
  EXPECT_EQ(field_ident_host_mode_endpoint("workspace_key"), 7u);
  EXPECT_EQ(secondmate_health_field_from_str("workspace_keys"), 3u);
  EXPECT_EQ(org_definition_field_ident("workspace_key"), 15u);
  EXPECT_EQ(org_definition_field_ident("workspace_keys"), 15u);
  EXPECT_EQ(field_ident_host_mode_endpoint("workspace"), 8u);
  EXPECT_EQ(secondmate_health_field_from_str("workspace_key"), 4u);
  // role, roles, allowed_roles, default_role match only their own records.
  EXPECT_EQ(org_routine_field_from_str("role"), 1u);
  EXPECT_EQ(org_routine_field_from_str("roles"), 4u);
  EXPECT_EQ(org_definition_field_ident("role"), 15u);
  EXPECT_EQ(org_channel_field_ident("role"), 7u);
  // mode and capabilities sit at different positions in different records.
  EXPECT_EQ(trading_policy_field_from_str("mode"), 0u);
  EXPECT_EQ(org_channel_field_ident("mode"), 3u);
  EXPECT_EQ(field_ident_host_mode_endpoint("mode"), 6u);
  EXPECT_EQ(org_role_field_ident("capabilities"), 4u);
  EXPECT_EQ(secondmate_health_field_from_str("capabilities"), 2u);
  EXPECT_EQ(secondmate_health_field_from_str("Ok"), 4u);
  EXPECT_EQ(org_budget_field_from_str("max_tokens"), 0u);
}

}  // namespace
}  // namespace zelt::agent_org
