// What an organisation has spent against its budget: the rounds added to its `usage.json`, the
// comparison with the `budget` of its `org.json` (a program counts its teams' usage too), the
// hard-stop notice that keeps a turn or a delegation from starting, and which organisation an
// agent works for. Every call reads the files afresh. Any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "ai/agent_org/org_definition.hpp"
#include "ai/agent_org/org_usage.hpp"

namespace zelt::agent_org {

// The outcome of comparing an organisation's usage with its budget.
struct OrgBudgetStatus {
  std::optional<std::uint64_t> max_tokens;  // none: no budget or no token limit
  std::optional<double> max_cost_usd;       // none: no budget or no cost limit
  bool enforce = false;                     // false when there is no budget
  std::string org_id;
  std::optional<std::string> exceeded_detail;  // only when exceeded: the limits reached
  std::uint64_t used_tokens = 0;
  double used_cost_usd = 0.0;
  bool exceeded = false;
  bool usage_unreadable = false;  // a usage file counted here did not read (the used figures are unknown)
};

// The definition of the organisation in folder `folder_name` when `agent_id` (trimmed) is its
// coordinator or the agent of one of its roles, compared byte for byte; none when it does not
// load or the agent is not in it.
std::optional<OrgDefinition> org_if_agent_has_role(const std::filesystem::path& project_root,
                                                   std::string_view agent_id, std::string_view folder_name);

// The one organisation of the project the agent belongs to; none for a blank id, for no match and
// for an agent found in two or more (an ambiguous agent is counted against none).
std::optional<OrgDefinition> find_orgs_of_agent(const std::filesystem::path& project_root, std::string_view agent_id);

// The usage recorded for `org_id`; zero counters for an invalid id and a missing or unreadable
// file (an unreadable one is copied aside as "usage.json.corrupt.bak" with one WARN).
OrgUsage load_usage_json(const std::filesystem::path& project_root, std::string_view org_id);

// Adds one round to the usage of the organisation `org_ref` names (as resolve_current_org reads
// it; the file lives in the folder of the definition's own `id`). 0 tokens with a cost of 0 or
// less does nothing; a cost that is not above 0 adds nothing; tokens saturate. `secondmate` adds
// the round to the secondmate counters too. The read-modify-write runs under a process-wide mutex
// and the sibling flock "usage.json.lock", so concurrent processes lose no round. A `usage.json`
// that exists but does not read is copied aside and left in place, never replaced by a fresh
// count (it guards spending): the round is then refused with an error. Errors: the texts of
// resolve_current_org and org_dir, the lock's and the write's.
std::expected<void, std::string> record_org_usage(const std::filesystem::path& project_root, std::string_view org_ref,
                                                  std::uint64_t tokens, double cost_usd, bool secondmate);

// Compares the usage of the organisation `org_ref` names (a program: its own plus that of each
// entry of `teams`, a repeated entry counted each time, one that does not load skipped) with its
// budget. An unreadable usage file of an organisation with a limit counts as exceeded. Error: the
// text of resolve_current_org.
std::expected<OrgBudgetStatus, std::string> org_budget_status(const std::filesystem::path& project_root,
                                                              std::string_view org_ref);

// "org `{id}` 预算已用尽（{detail}）：已硬停。请调高 org.json 的 budget 上限或等待新周期。" when the
// budget is enforced and exceeded; none otherwise, and none when the organisation does not load.
std::optional<std::string> org_budget_exceeded_notice(const std::filesystem::path& project_root,
                                                      std::string_view org_ref);

}  // namespace zelt::agent_org
