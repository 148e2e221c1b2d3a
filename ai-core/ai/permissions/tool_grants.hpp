// Long-term tool grant operations: the fingerprint that binds a grant to a tool's definition, the
// test of a plain read tool, the match of a stored grant against the current tool, and creating,
// reviewing, revoking, re-dating and listing grants. Every name is mapped to its canonical name
// first; errors are texts for the user. Changes and the listing run inside with_grant_lock()
// (tool_grant_store.hpp); any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/permissions/tool_grant.hpp"
#include "ai/tool_catalog/registry/grant_scope.hpp"
#include "ai/tool_catalog/registry/tool_def_lookup.hpp"
#include "base/error.hpp"

namespace zelt::permissions {

// What the operations read of the world: the clock (seconds since 1970-01-01 UTC, negative
// before that) and the tool lookup. standard_grant_facts() reads the system clock and
// tools::lookup_tool_def(); tests pass their own.
struct GrantFacts {
  std::function<std::int64_t()> now;
  std::function<std::optional<tools::ToolDefRef>(std::string_view)> lookup;
};
const GrantFacts& standard_grant_facts();

// The most characters of a grant's note.
inline constexpr std::size_t kToolGrantNoteChars = 120;

// The fingerprint of the tool's current definition, none when no tool of that name exists: the
// first 8 hexadecimal digits of the SHA-256 of "builtin|name|Tier|Risk" or of
// "custom|name|description|compact parameters (keys in byte order)|command_template".
std::optional<ToolFingerprint> tool_grant_fingerprint(std::string_view tool,
                                                      const GrantFacts& facts = standard_grant_facts());

// True only for a built-in tool of the read or network class with risk Low.
bool is_plain_read_tool(std::string_view tool, const GrantFacts& facts = standard_grant_facts());

struct GrantMatch {
  ToolGrantStatus status = ToolGrantStatus::Active;
  bool skip_allowed = false;
  bool operator==(const GrantMatch&) const = default;
};

// The grant's standing at `now` (seconds): Expired at or past `expires_at`, Missing without a tool,
// NeedsReview when origin or fingerprint differ, else Active, with skip allowed only for an Active
// grant with `skip_confirm` of a plain read tool.
GrantMatch match_tool_grant(const ToolGrant& grant, std::uint64_t now, const GrantFacts& facts = standard_grant_facts());

// Stores a grant (replacing an earlier one of the tool), saves and audits "created". Refused
// before any lock: "未知工具 `{}`" (the name as given), "工具 `{}` 不是低风险只读工具，不能设置「以后不再确认」",
// "过期时间必须晚于当前时间". The note is redacted and cut to 120 characters.
Result<ToolGrant> create_tool_grant(std::string_view tool, bool skip_confirm, GrantSource source, std::string_view note,
                                    std::optional<std::uint64_t> expires_at,
                                    const GrantFacts& facts = standard_grant_facts());

// Accepts the changed definition of a NeedsReview grant: new origin and fingerprint,
// `reviewed_at` now, skip cleared when the tool is no longer plain read; saves and audits
// "reviewed" with the old fingerprint. Errors: "工具 `{}` 没有长期授权", "工具定义未变化，无需复核",
// "工具已不存在，无法复核；请撤销授权", "授权已过期，无法复核；请续期或撤销", "未知工具 `{}`".
Result<ToolGrant> review_tool_grant(std::string_view tool, const GrantFacts& facts = standard_grant_facts());

// Removes the tool's grant: true when one was removed (saved, audited "revoked"), false when
// there was none (nothing written).
Result<bool> revoke_tool_grant(std::string_view tool, const GrantFacts& facts = standard_grant_facts());

// Sets (or, with none, clears) the grant's expiry; saves and audits "expiry_changed". Errors:
// "过期时间必须晚于当前时间" (before any lock), "工具 `{}` 没有长期授权".
Result<ToolGrant> set_tool_grant_expiry(std::string_view tool, std::optional<std::uint64_t> expires_at,
                                        const GrantFacts& facts = standard_grant_facts());

// Every stored grant with its standing now, in byte order of the tool name. Never fails: an
// unreadable file lists nothing.
std::vector<ToolGrantListing> list_tool_grants(const GrantFacts& facts = standard_grant_facts());

// The scope under which `tool` (its canonical form) stands open without asking for access: the
// calling thread's turn grant when it holds one (tools/registry/turn_grants.hpp; none while the
// sub-agent suppression is set), else Always for a stored grant whose status is Active; none
// otherwise. The answer of request_access for a tool already granted.
std::optional<tools::GrantScope> stored_tool_grant_scope(std::string_view tool,
                                                         const GrantFacts& facts = standard_grant_facts());

// `text` with its secrets masked: a JSON object has the strings of its members redacted and is
// written again; any other text is redacted as plain text.
std::string redact_json_or_text(std::string_view text);

}  // namespace zelt::permissions
