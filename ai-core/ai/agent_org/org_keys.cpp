#include "ai/agent_org/org_keys.hpp"

#include <array>

#include "ai/agent_org/org_definition.hpp"
#include "ai/agent_org/secondmate_job.hpp"
#include "base/record/record_keys.hpp"

namespace zelt::agent_org {

using record::field_position;

namespace {

// The health reply of a secondmate is read by hand (it has no record of its own yet).
constexpr std::array<std::string_view, 4> kSecondmateHealthKeys{"ok", "version", "capabilities", "workspace_keys"};

}  // namespace

std::size_t org_definition_field_ident(std::string_view key) { return field_position<OrgDefinition>(key); }
std::size_t org_role_field_ident(std::string_view key) { return field_position<OrgRole>(key); }
std::size_t org_channel_field_ident(std::string_view key) { return field_position<OrgChannel>(key); }
std::size_t org_routine_field_from_str(std::string_view key) { return field_position<OrgRoutine>(key); }
std::size_t org_approval_field_from_str(std::string_view key) { return field_position<OrgApproval>(key); }
std::size_t trading_policy_field_from_str(std::string_view key) { return field_position<TradingPolicy>(key); }
std::size_t org_budget_field_from_str(std::string_view key) { return field_position<OrgBudget>(key); }
std::size_t field_ident_host_mode_endpoint(std::string_view key) { return field_position<Secondmate>(key); }
std::size_t secondmate_job_status_field_from_str(std::string_view key) { return field_position<SecondmateJobStatus>(key); }
std::size_t secondmate_job_result_field_from_str(std::string_view key) { return field_position<SecondmateJobResult>(key); }
std::size_t secondmate_usage_field_from_str(std::string_view key) { return field_position<SecondmateUsage>(key); }
std::size_t secondmate_health_field_from_str(std::string_view key) {
  return record::key_position(kSecondmateHealthKeys, key);
}

}  // namespace zelt::agent_org
