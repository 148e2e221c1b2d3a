// The delegation marker: the result text through which the delegation tool asks the session to
// hand a task to another agent. The tool never runs the delegated work; the session's result
// processing reads the marker back and registers the delegation. Also the limits a delegation may
// ask for (its `budget` argument). Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zelt::tools {

// The first line of a single-delegation result, with its line feed.
inline constexpr std::string_view kDelegationMarker = "__DELEGATION__\n";
// The first line of a batch-delegation result, with its line feed.
inline constexpr std::string_view kDelegationBatchMarker = "__DELEGATION_BATCH__\n";

// The limits of a delegated run; an unset limit leaves the delegation's own estimate in force.
struct DelegationLimits {
  std::optional<std::uint64_t> max_rounds;
  std::optional<std::uint64_t> max_calls;
  // Percent of the context window, 20 to 90.
  std::optional<std::uint8_t> max_context_pct;
  bool any() const { return max_rounds || max_calls || max_context_pct; }
  bool operator==(const DelegationLimits&) const = default;
};

// Reads a `budget` object: `max_rounds` and `max_calls` from non-negative JSON integers (0 counts
// as 1), `max_context_pct` from a non-negative JSON integer held within 20 to 90. Anything else
// leaves a limit unset; never fails.
DelegationLimits parse_delegation_limits(const nlohmann::json* budget);

// What a delegation marker carries.
struct DelegationRequest {
  std::string agent_id;
  std::string task;
  // Never empty when present.
  std::optional<std::string> output_schema;
  // Never blank when present; kept as supplied (untrimmed).
  std::optional<std::string> work_item_id;
  DelegationLimits budget;
  bool operator==(const DelegationRequest&) const = default;
};

// "__DELEGATION__\n" and one compact JSON object with sorted keys: agent_id, budget (null when no
// limit is set, else the three limits with null for unset ones), output_schema (null when empty),
// task, work_item_id (null when absent or blank).
std::string build_delegation_marker(std::string_view agent_id, std::string_view task, std::string_view output_schema,
                                    const std::optional<std::string>& work_item_id, const DelegationLimits& limits);

// The request of a text that starts with exactly "__DELEGATION__\n" (no leading blanks); nothing
// for any other text. A payload that is not an object with string `agent_id` and `task` is read
// in the older line form (agent id, task, then the output schema) after a WARN on
// "ai.delegation"; a text with the prefix always yields a request.
std::optional<DelegationRequest> parse_delegation_marker(std::string_view text);

}  // namespace zelt::tools
