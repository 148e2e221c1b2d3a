#include "ai/agent_org/org_keys.hpp"

#include <algorithm>
#include <span>

namespace zelt::agent_org {

namespace {

std::size_t position(std::span<const std::string_view> keys, std::string_view key) {
  return static_cast<std::size_t>(std::ranges::find(keys, key) - keys.begin());
}

}  // namespace

std::size_t org_definition_field_ident(std::string_view key) { return position(kOrgDefinitionKeys, key); }
std::size_t org_role_field_ident(std::string_view key) { return position(kOrgRoleKeys, key); }
std::size_t org_channel_field_ident(std::string_view key) { return position(kOrgChannelKeys, key); }
std::size_t org_routine_field_from_str(std::string_view key) { return position(kOrgRoutineKeys, key); }
std::size_t org_approval_field_from_str(std::string_view key) { return position(kOrgApprovalKeys, key); }
std::size_t trading_policy_field_from_str(std::string_view key) { return position(kTradingPolicyKeys, key); }
std::size_t org_budget_field_from_str(std::string_view key) { return position(kOrgBudgetKeys, key); }
std::size_t field_ident_host_mode_endpoint(std::string_view key) { return position(kSecondmateKeys, key); }
std::size_t secondmate_job_status_field_from_str(std::string_view key) { return position(kSecondmateJobStatusKeys, key); }
std::size_t secondmate_job_result_field_from_str(std::string_view key) { return position(kSecondmateJobResultKeys, key); }
std::size_t secondmate_usage_field_from_str(std::string_view key) { return position(kSecondmateUsageKeys, key); }
std::size_t secondmate_health_field_from_str(std::string_view key) { return position(kSecondmateHealthKeys, key); }

}  // namespace zelt::agent_org
