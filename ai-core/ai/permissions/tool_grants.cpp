#include "ai/permissions/tool_grants.hpp"

#include <chrono>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/permissions/tool_grant_store.hpp"
#include "ai/secret_guard/secret_redaction.hpp"
#include "ai/tool_catalog/registry/tool_names.hpp"
#include "ai/tool_catalog/registry/turn_grants.hpp"
#include "base/hash.hpp"

namespace zelt::permissions {
namespace {

using json = nlohmann::json;

std::string_view tier_word(tools::ToolTier tier) {
  switch (tier) {
    case tools::ToolTier::Core: return "Core";
    case tools::ToolTier::Standard: return "Standard";
    case tools::ToolTier::Extended: return "Extended";
  }
  return "Core";
}

std::string_view risk_word(tools::ToolRisk risk) {
  switch (risk) {
    case tools::ToolRisk::Low: return "Low";
    case tools::ToolRisk::Medium: return "Medium";
    case tools::ToolRisk::High: return "High";
  }
  return "Low";
}

// Seconds since 1970, 0 for a clock that reads earlier.
std::uint64_t clamp_now(const GrantFacts& facts) {
  const auto now = facts.now();
  return now < 0 ? 0 : static_cast<std::uint64_t>(now);
}

// An expiry must lie after now; a clock before 1970 lets any value above 0 pass.
bool expiry_in_future(std::uint64_t expires_at, const GrantFacts& facts) {
  const auto now = facts.now();
  if (now < 0) return expires_at > 0;
  return expires_at > static_cast<std::uint64_t>(now);
}

std::string first_chars(std::string_view text, std::size_t limit) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (chars == limit) return std::string(text.substr(0, i));
    ++chars;
  }
  return std::string(text);
}

Error no_grant(std::string_view tool) { return Error::format("工具 `{}` 没有长期授权", tool); }

}  // namespace

const GrantFacts& standard_grant_facts() {
  static const GrantFacts facts{
      .now =
          [] {
            return std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                .count();
          },
      .lookup = [](std::string_view name) { return tools::lookup_tool_def(name); }};
  return facts;
}

std::optional<ToolFingerprint> tool_grant_fingerprint(std::string_view tool, const GrantFacts& facts) {
  const auto canonical = tools::canonical_tool_name(tool);
  const auto def = facts.lookup(canonical);
  if (!def) return std::nullopt;
  if (const auto* entry = def->builtin()) {
    const auto text = fmt::format("builtin|{}|{}|{}", entry->name, tier_word(entry->tier), risk_word(entry->risk));
    return ToolFingerprint{GrantOrigin::Builtin, base::sha256_hex(text)};
  }
  const auto& custom = *def->custom();
  // nlohmann::json keeps object members in byte order, so reordered keys give the same text.
  const auto text = fmt::format("custom|{}|{}|{}|{}", custom.name, custom.description,
                                custom.parameters.dump(-1, ' ', false, json::error_handler_t::replace),
                                custom.command_template);
  return ToolFingerprint{GrantOrigin::Custom, base::sha256_hex(text)};
}

bool is_plain_read_tool(std::string_view tool, const GrantFacts& facts) {
  const auto def = facts.lookup(tools::canonical_tool_name(tool));
  if (!def || def->builtin() == nullptr) return false;
  const auto kind = def->builtin()->kind;
  if (kind == tools::ToolKind::Write || kind == tools::ToolKind::AppControl || kind == tools::ToolKind::Shell)
    return false;
  return def->builtin()->risk == tools::ToolRisk::Low;
}

GrantMatch match_tool_grant(const ToolGrant& grant, std::uint64_t now, const GrantFacts& facts) {
  if (grant.expires_at && *grant.expires_at <= now) return {ToolGrantStatus::Expired, false};
  const auto current = tool_grant_fingerprint(grant.tool, facts);
  if (!current) return {ToolGrantStatus::Missing, false};
  if (current->origin != grant.origin || current->fingerprint != grant.fingerprint)
    return {ToolGrantStatus::NeedsReview, false};
  return {ToolGrantStatus::Active, grant.skip_confirm && is_plain_read_tool(grant.tool, facts)};
}

Result<ToolGrant> create_tool_grant(std::string_view tool, bool skip_confirm, GrantSource source, std::string_view note,
                                    std::optional<std::uint64_t> expires_at, const GrantFacts& facts) {
  const std::string canonical(tools::canonical_tool_name(tool));
  const auto fingerprint = tool_grant_fingerprint(canonical, facts);
  if (!fingerprint) return std::unexpected(Error::format("未知工具 `{}`", tool));
  if (skip_confirm && !is_plain_read_tool(canonical, facts))
    return std::unexpected(Error::format("工具 `{}` 不是低风险只读工具，不能设置「以后不再确认」", canonical));
  if (expires_at && !expiry_in_future(*expires_at, facts))
    return std::unexpected(Error("过期时间必须晚于当前时间"));
  const auto stored_note = first_chars(redact_json_or_text(note), kToolGrantNoteChars);

  return with_grant_lock([&](ToolGrantStore& store) -> Result<ToolGrant> {
    const auto now = clamp_now(facts);
    ToolGrant grant{.tool = canonical,
                    .origin = fingerprint->origin,
                    .fingerprint = fingerprint->fingerprint,
                    .skip_confirm = skip_confirm,
                    .granted_at = now,
                    .source = source,
                    .note = stored_note,
                    .expires_at = expires_at,
                    .reviewed_at = std::nullopt};
    auto previous = store.grants;
    store.grants.insert_or_assign(canonical, grant);
    ZELT_TRY(save_tool_grants_or_roll_back(store, std::move(previous)));
    append_tool_grant_audit("created", grant, std::nullopt, now);
    return grant;
  });
}

Result<ToolGrant> review_tool_grant(std::string_view tool, const GrantFacts& facts) {
  const std::string canonical(tools::canonical_tool_name(tool));
  return with_grant_lock([&](ToolGrantStore& store) -> Result<ToolGrant> {
    const auto it = store.grants.find(canonical);
    if (it == store.grants.end()) return std::unexpected(no_grant(canonical));
    const auto now = clamp_now(facts);
    switch (match_tool_grant(it->second, now, facts).status) {
      case ToolGrantStatus::Active: return std::unexpected(Error("工具定义未变化，无需复核"));
      case ToolGrantStatus::Missing: return std::unexpected(Error("工具已不存在，无法复核；请撤销授权"));
      case ToolGrantStatus::Expired: return std::unexpected(Error("授权已过期，无法复核；请续期或撤销"));
      case ToolGrantStatus::NeedsReview: break;
    }
    const auto fingerprint = tool_grant_fingerprint(canonical, facts);
    if (!fingerprint) return std::unexpected(Error::format("未知工具 `{}`", canonical));
    auto previous = store.grants;
    auto& grant = it->second;
    const std::string old_fingerprint = grant.fingerprint;
    grant.origin = fingerprint->origin;
    grant.fingerprint = fingerprint->fingerprint;
    grant.reviewed_at = now;
    if (grant.skip_confirm && !is_plain_read_tool(canonical, facts)) grant.skip_confirm = false;
    const ToolGrant reviewed = grant;
    ZELT_TRY(save_tool_grants_or_roll_back(store, std::move(previous)));
    append_tool_grant_audit("reviewed", reviewed, old_fingerprint, now);
    return reviewed;
  });
}

Result<bool> revoke_tool_grant(std::string_view tool, const GrantFacts& facts) {
  const std::string canonical(tools::canonical_tool_name(tool));
  return with_grant_lock([&](ToolGrantStore& store) -> Result<bool> {
    const auto it = store.grants.find(canonical);
    if (it == store.grants.end()) return false;
    auto previous = store.grants;
    const ToolGrant removed = it->second;
    store.grants.erase(it);
    ZELT_TRY(save_tool_grants_or_roll_back(store, std::move(previous)));
    append_tool_grant_audit("revoked", removed, std::nullopt, clamp_now(facts));
    return true;
  });
}

Result<ToolGrant> set_tool_grant_expiry(std::string_view tool, std::optional<std::uint64_t> expires_at,
                                        const GrantFacts& facts) {
  if (expires_at && !expiry_in_future(*expires_at, facts)) return std::unexpected(Error("过期时间必须晚于当前时间"));
  const std::string canonical(tools::canonical_tool_name(tool));
  return with_grant_lock([&](ToolGrantStore& store) -> Result<ToolGrant> {
    const auto it = store.grants.find(canonical);
    if (it == store.grants.end()) return std::unexpected(no_grant(canonical));
    auto previous = store.grants;
    it->second.expires_at = expires_at;
    const ToolGrant changed = it->second;
    ZELT_TRY(save_tool_grants_or_roll_back(store, std::move(previous)));
    append_tool_grant_audit("expiry_changed", changed, std::nullopt, clamp_now(facts));
    return changed;
  });
}

std::vector<ToolGrantListing> list_tool_grants(const GrantFacts& facts) {
  return with_grant_lock([&](ToolGrantStore& store) {
    const auto now = clamp_now(facts);
    std::vector<ToolGrantListing> listing;
    for (const auto& [name, grant] : store.grants) {
      const auto match = match_tool_grant(grant, now, facts);
      listing.push_back({grant, match.skip_allowed, match.status});
    }
    return listing;
  });
}

std::string redact_json_or_text(std::string_view text) {
  auto value = json::parse(text, nullptr, false);
  if (value.is_object()) {
    const auto config = secret_guard::installed_secret_guard_config();
    for (auto& [key, member] : value.items()) secret_guard::redact_json_strings(member, config);
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
  }
  return secret_guard::redact_secrets_in_text(text);
}

std::optional<tools::GrantScope> stored_tool_grant_scope(std::string_view tool, const GrantFacts& facts) {
  const std::string canonical(tools::canonical_tool_name(tool));
  if (const auto turn = tools::find_turn_tool_grant_unless_suppressed(canonical)) return turn->scope;
  for (const auto& listing : list_tool_grants(facts))
    if (listing.grant.tool == canonical && listing.status == ToolGrantStatus::Active) return tools::GrantScope::Always;
  return std::nullopt;
}

}  // namespace zelt::permissions
