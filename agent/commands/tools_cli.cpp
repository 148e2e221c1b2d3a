#include "agent/commands/tools_cli.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/config_store/config_store.hpp"
#include "ai/permissions/tool_disclosure.hpp"
#include "ai/tool_catalog/registry/tool_offering_filters.hpp"
#include "base/record/record.hpp"
#include "base/record/state_file.hpp"
#include "base/text_case.hpp"
#include "base/unsigned_decimal.hpp"

namespace zelt::commands {

namespace {

using permissions::GrantSource;
using permissions::ToolGrantListing;
using permissions::ToolGrantStatus;

constexpr std::int64_t kSecondsPerDay = 86'400;

// The source as its variant name, the form the human listing shows.
std::string_view source_variant_name(GrantSource source) {
  switch (source) {
    case GrantSource::ChatOnce: return "ChatOnce";
    case GrantSource::ChatAlways: return "ChatAlways";
    case GrantSource::Card: return "Card";
    case GrantSource::Settings: return "Settings";
    case GrantSource::Cli: return "Cli";
  }
  return "Cli";
}

std::string_view inactive_reason(ToolGrantStatus status) {
  switch (status) {
    case ToolGrantStatus::NeedsReview: return "工具定义/风险已变化，需重新确认";
    case ToolGrantStatus::Missing: return "工具已不存在";
    case ToolGrantStatus::Expired: return "已过期";
    case ToolGrantStatus::Active: break;
  }
  return "";
}

std::string time_or_hyphen(const std::optional<std::uint64_t>& seconds) {
  return seconds ? std::to_string(*seconds) : std::string("-");
}

nlohmann::json time_or_null(const std::optional<std::uint64_t>& seconds) {
  return seconds ? nlohmann::json(*seconds) : nlohmann::json();
}

// `days` whole days after the current second.
std::uint64_t days_from_now(std::uint64_t days, const permissions::GrantFacts& facts) {
  const std::int64_t now = std::max<std::int64_t>(facts.now(), 0);
  return static_cast<std::uint64_t>(now) + days * static_cast<std::uint64_t>(kSecondsPerDay);
}

std::string grants_json(const std::vector<ToolGrantListing>& listings) {
  nlohmann::json grants = nlohmann::json::array();
  for (const ToolGrantListing& entry : listings) {
    const permissions::ToolGrant& grant = entry.grant;
    grants.push_back({{"tool", grant.tool},
                      {"state", record::word(entry.status)},
                      {"scope", "always"},
                      {"skip_confirm", entry.skip_allowed},
                      {"source", record::word(grant.source)},
                      {"granted_at", grant.granted_at},
                      {"expires_at", time_or_null(grant.expires_at)},
                      {"reviewed_at", time_or_null(grant.reviewed_at)},
                      {"fingerprint", grant.fingerprint},
                      {"note", grant.note.value_or("")}});
  }
  const nlohmann::json document = {{"grants", std::move(grants)}};
  const Result<std::string> text = record::json_text(document, record::JsonLayout::Pretty);
  return (text ? *text : document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace)) + "\n";
}

std::string grants_text(const std::vector<ToolGrantListing>& listings) {
  if (listings.empty()) return "（没有长期工具授权）\n";
  std::string out = fmt::format("长期工具授权（{}）:\n", listings.size());
  std::size_t active = 0;
  for (const ToolGrantListing& entry : listings) {
    const permissions::ToolGrant& grant = entry.grant;
    const std::string note = grant.note && !grant.note->empty() ? " | " + *grant.note : std::string();
    out += fmt::format("- {} | always | {} | skip_confirm={} | source={} | at={} | expires={} | reviewed={}{}\n",
                       grant.tool, record::word(entry.status), entry.skip_allowed, source_variant_name(grant.source),
                       grant.granted_at, time_or_hyphen(grant.expires_at), time_or_hyphen(grant.reviewed_at), note);
    if (entry.status == ToolGrantStatus::Active) {
      ++active;
    } else {
      out += fmt::format("  （未生效：{}）\n", inactive_reason(entry.status));
    }
  }
  if (active > kActiveGrantSoftLimit)
    out += fmt::format("提示：活动长期授权 {} 个，已超过软上限 {}；建议撤销不再使用的工具。\n", active,
                       kActiveGrantSoftLimit);
  return out;
}

}  // namespace

std::string run_tools_list(std::optional<std::string_view> query, std::optional<std::string_view> tier,
                           const permissions::GrantFacts& facts) {
  const config::AiConfig config = config_store::current_ai_config();
  return permissions::explain_tool_access(permissions::disclosure_facts(config), "assistant", query, tier, true,
                                          facts) +
         "\n";
}

std::string run_tools_grants(bool json, const permissions::GrantFacts& facts) {
  const std::vector<ToolGrantListing> listings = permissions::list_tool_grants(facts);
  return json ? grants_json(listings) : grants_text(listings);
}

Result<std::string> run_tools_grant(std::string_view name, bool skip_confirm, std::optional<std::uint32_t> ttl_days,
                                    const permissions::GrantFacts& facts) {
  const config::AiConfig config = config_store::current_ai_config();
  if (tools::tool_override_is_deny(config.permissions, name))
    return std::unexpected(
        Error::format("工具 `{}` 已被全局禁止（permissions.tool_overrides）；请先解除禁止", name));
  // One reading of the clock serves the expiry and the grant's time, so a grant of N days ends
  // N days after it was granted even when a second passes in between.
  const std::int64_t now = facts.now();
  permissions::GrantFacts at_now = facts;
  at_now.now = [now] { return now; };
  std::optional<std::uint64_t> expires_at;
  if (ttl_days) {
    if (*ttl_days == 0) return std::unexpected(Error("--ttl-days 必须 ≥ 1"));
    expires_at = days_from_now(*ttl_days, at_now);
  }
  const permissions::ToolGrant grant =
      ZELT_TRY(permissions::create_tool_grant(name, skip_confirm, GrantSource::Cli, "CLI 授权", expires_at, at_now));
  return fmt::format("✅ 已长期授权工具 `{}`（所有 Agent，含以后新建；所有项目）{}{}\n", grant.tool,
                     grant.skip_confirm ? "；以后不再确认" : "",
                     grant.expires_at ? fmt::format("；到期时间戳={}", *grant.expires_at) : std::string());
}

Result<std::string> run_tools_review(std::string_view name, const permissions::GrantFacts& facts) {
  const permissions::ToolGrant grant = ZELT_TRY(permissions::review_tool_grant(name, facts));
  return fmt::format("✅ 已复核工具 `{}`：fingerprint={} · reviewed_at={}\n", grant.tool, grant.fingerprint,
                     time_or_hyphen(grant.reviewed_at));
}

Result<std::string> run_tools_expire(std::string_view name, std::string_view value,
                                     const permissions::GrantFacts& facts) {
  std::optional<std::uint64_t> expires_at;
  if (!base::ascii_iequals(value, "clear") && value != "0") {
    const auto days = base::read_unsigned_decimal(value, std::numeric_limits<std::uint32_t>::max());
    if (!days) return std::unexpected(Error("用法：zelt-agent tools expire <name> <days|clear>"));
    if (*days == 0) return std::unexpected(Error("有效天数必须 ≥ 1（或使用 clear）"));
    expires_at = days_from_now(*days, facts);
  }
  const permissions::ToolGrant grant = ZELT_TRY(permissions::set_tool_grant_expiry(name, expires_at, facts));
  if (grant.expires_at) return fmt::format("✅ 工具 `{}` 过期时间已设置：{}\n", grant.tool, *grant.expires_at);
  return fmt::format("✅ 工具 `{}` 过期时间已清除设置：永久\n", grant.tool);
}

Result<std::string> run_tools_revoke(std::string_view name, const permissions::GrantFacts& facts) {
  const bool removed = ZELT_TRY(permissions::revoke_tool_grant(name, facts));
  if (removed) return fmt::format("✅ 已撤销工具 `{}` 的长期授权\n", name);
  return fmt::format("工具 `{}` 没有长期授权\n", name);
}

}  // namespace zelt::commands
