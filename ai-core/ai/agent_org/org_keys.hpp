// Key matchers of the organisation records (`org.json`: the definition with its roles, channels,
// routines, approval rules, trading policy and budget) and of the secondmate records (the
// secondmate entry and its job status, job result, usage and health replies), for readers that
// match keys without the record engine. Each is taken from the record's one declaration, so it
// cannot drift from the codec; the tests spell the keys a second time as the check.
//
// Every matcher gives the 0-based position of its key, or the number of the record's fields for
// any other key ("other", skipped with its value). Exact whole-text comparison, case included;
// never fails.
#pragma once

#include <cstddef>
#include <string_view>

namespace zelt::agent_org {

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
