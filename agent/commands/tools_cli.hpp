// The `tools` command: the access report of every tool and the long-term tool grants, listed,
// made, reviewed, re-dated and revoked from the command line without a server. Every change goes
// through the grant store's operations (permissions/tool_grants.hpp), under its lock and with its
// audit line; a failed action changes nothing. Each action gives the text to print or the one
// error text for the command line to report. Main thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ai/permissions/tool_grants.hpp"
#include "base/error.hpp"

namespace zelt::commands {

// Active grants beyond this many earn the hint to revoke some.
inline constexpr std::size_t kActiveGrantSoftLimit = 12;

// `tools list`: the access report of the agent "assistant" with hidden tools, filtered by name or
// description and by tier, and a line break.
std::string run_tools_list(std::optional<std::string_view> query, std::optional<std::string_view> tier,
                           const permissions::GrantFacts& facts = permissions::standard_grant_facts());

// `tools grants` (and `tools` alone): one line per grant with its standing, the reason under each
// grant that is not active, and the soft-limit hint; with `json`, the object {"grants": […]}.
std::string run_tools_grants(bool json, const permissions::GrantFacts& facts = permissions::standard_grant_facts());

// `tools grant NAME`: refused for a tool the permission overrides deny and for `--ttl-days 0`;
// otherwise a grant from the command line, expiring `ttl_days` × 86400 s after the current second.
Result<std::string> run_tools_grant(std::string_view name, bool skip_confirm, std::optional<std::uint32_t> ttl_days,
                                    const permissions::GrantFacts& facts = permissions::standard_grant_facts());

// `tools review NAME`: accepts the changed definition of a grant that needs review.
Result<std::string> run_tools_review(std::string_view name,
                                     const permissions::GrantFacts& facts = permissions::standard_grant_facts());

// `tools expire NAME VALUE`: "clear" (any case) or "0" removes the expiry; a number of days
// (optionally after "+") sets it that many days after the current second.
Result<std::string> run_tools_expire(std::string_view name, std::string_view value,
                                     const permissions::GrantFacts& facts = permissions::standard_grant_facts());

// `tools revoke NAME`: succeeds also when the tool had no grant.
Result<std::string> run_tools_revoke(std::string_view name,
                                     const permissions::GrantFacts& facts = permissions::standard_grant_facts());

}  // namespace zelt::commands
