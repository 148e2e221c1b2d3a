// The keys of the organisation records (`org.json`: the definition with its roles, channels,
// routines, approval rules, trading policy and budget) and of the secondmate records (the
// secondmate entry and its job status, job result, usage and health replies), in field order:
// the element order of each record's array form and the order in which missing keys are checked.
// The owning stores declare the records with the record engine and check their declarations
// against these tables, so readers that match keys without the engine agree with them.
//
// Every matcher gives the 0-based position of its key, or the table's size for any other key
// ("other", skipped with its value). Exact whole-text comparison, case included; never fails.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace zelt::agent_org {

inline constexpr std::array<std::string_view, 15> kOrgDefinitionKeys{
    "id",       "name",     "version",  "kind",   "teams",    "coordinator", "workspace", "roles",
    "channels", "allowed_channel_kinds", "routines", "approval", "trading", "budget",     "secondmates"};

inline constexpr std::array<std::string_view, 10> kOrgRoleKeys{
    "id", "name", "agent", "reports_to", "capabilities", "tools", "skills", "memory_scope", "worktree", "instructions"};

inline constexpr std::array<std::string_view, 7> kOrgChannelKeys{
    "id", "members", "im_sources", "mode", "allowed_roles", "default_role", "notify"};

inline constexpr std::array<std::string_view, 4> kOrgRoutineKeys{"id", "role", "schedule", "description"};

inline constexpr std::array<std::string_view, 3> kOrgApprovalKeys{"writes", "merge", "ticket_required"};

inline constexpr std::array<std::string_view, 4> kTradingPolicyKeys{
    "mode", "allow_live", "max_order_notional", "require_ticket"};

// Shares max_tokens and max_cost_usd with a task's budget, in the opposite order: in the array
// form the first element is this budget's token limit.
inline constexpr std::array<std::string_view, 3> kOrgBudgetKeys{"max_tokens", "max_cost_usd", "enforce"};

inline constexpr std::array<std::string_view, 8> kSecondmateKeys{
    "id", "agent", "host", "endpoint", "token_env", "enabled", "mode", "workspace_key"};

// Every key of the job status has a default; unknown keys are skipped.
inline constexpr std::array<std::string_view, 8> kSecondmateJobStatusKeys{
    "job_id", "status", "progress", "usage", "result", "error", "created_at", "updated_at"};

inline constexpr std::array<std::string_view, 3> kSecondmateJobResultKeys{"summary", "report_markdown", "warnings"};

inline constexpr std::array<std::string_view, 2> kSecondmateUsageKeys{"tokens", "cost_usd"};

inline constexpr std::array<std::string_view, 4> kSecondmateHealthKeys{"ok", "version", "capabilities", "workspace_keys"};

std::size_t org_definition_field_ident(std::string_view key);
std::size_t org_role_field_ident(std::string_view key);
std::size_t org_channel_field_ident(std::string_view key);
std::size_t org_routine_field_from_str(std::string_view key);
std::size_t org_approval_field_from_str(std::string_view key);
std::size_t trading_policy_field_from_str(std::string_view key);
std::size_t org_budget_field_from_str(std::string_view key);
std::size_t field_ident_host_mode_endpoint(std::string_view key);  // the keys of a Secondmate
std::size_t secondmate_job_status_field_from_str(std::string_view key);
std::size_t secondmate_job_result_field_from_str(std::string_view key);
std::size_t secondmate_usage_field_from_str(std::string_view key);
std::size_t secondmate_health_field_from_str(std::string_view key);

}  // namespace zelt::agent_org
