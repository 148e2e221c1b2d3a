#include "ai/agent_org/org_validation.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/agent_org/org_checks.hpp"
#include "ai/agent_org/org_folder.hpp"
#include "base/ascii_name.hpp"
#include "base/utf8.hpp"

namespace zelt::agent_org {

namespace {

using Refusal = std::optional<std::string>;

constexpr std::array<std::string_view, 9> kCapabilities = {"read",    "plan",     "write",    "review", "report",
                                                           "execute", "approve", "external", "delegate"};
constexpr std::size_t kMaxImSourceBytes = 200;
constexpr std::size_t kMaxWorkspaceKeyBytes = 64;

template <class Words>
bool holds(const Words& words, std::string_view word) {
  return std::ranges::find(words, word) != std::ranges::end(words);
}

bool is_small_ascii_name_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'; }

bool is_small_ascii_name(std::string_view text) { return std::ranges::all_of(text, is_small_ascii_name_char); }

Refusal id_refusal(std::string_view id) {
  if (auto checked = validate_org_id(id); !checked) return std::move(checked.error());
  return std::nullopt;
}

Refusal check_kind(const OrgDefinition& d) {
  if (d.kind == OrgKind::Team) {
    if (!d.teams.empty()) return std::string("普通团队不能有 teams；多团队请用 kind=program");
    return std::nullopt;
  }
  if (d.teams.empty()) return std::string("program 至少需要一个子团队");
  std::set<std::string_view> seen;
  for (const auto& team : d.teams) {
    if (auto refused = id_refusal(team)) return refused;
    if (team == d.id) return std::string("program 不能把自身列为子团队");
    if (!seen.insert(team).second) return fmt::format("重复子团队 id `{}`", team);
  }
  return std::nullopt;
}

Refusal check_roles(const OrgDefinition& d) {
  std::set<std::string_view> seen;
  for (const auto& role : d.roles) {
    if (auto refused = id_refusal(role.id)) return refused;
    if (auto refused = id_refusal(base::trim_unicode_space(role.agent))) return refused;
    if (!seen.insert(role.id).second) return fmt::format("重复角色 id `{}`", role.id);
    for (const auto& capability : role.capabilities)
      if (!holds(kCapabilities, capability))
        return fmt::format("角色 `{}` 的 capability `{}` 不在允许集合中", role.id, capability);
  }
  return std::nullopt;
}

bool is_role_id(const OrgDefinition& d, std::string_view id) {
  return std::ranges::any_of(d.roles, [&](const OrgRole& role) { return role.id == id; });
}

Refusal check_channels(const OrgDefinition& d) {
  std::set<std::string_view> channel_ids;
  std::set<std::string_view> sources;
  for (const auto& channel : d.channels) {
    if (auto refused = id_refusal(channel.id)) return refused;
    if (!channel_ids.insert(channel.id).second) return fmt::format("重复通道 id `{}`", channel.id);
    const auto mode = base::trim_unicode_space(channel.mode);
    if (mode != "open" && mode != "pairing")
      return fmt::format("通道 `{}` 的 mode 只能是 pairing/open（收到 `{}`）", channel.id, channel.mode);
    std::vector<std::string_view> references(channel.members.begin(), channel.members.end());
    references.insert(references.end(), channel.allowed_roles.begin(), channel.allowed_roles.end());
    references.push_back(channel.default_role);
    for (const auto entry : references) {
      const auto role = base::trim_unicode_space(entry);
      if (!role.empty() && !is_role_id(d, role))
        return fmt::format("通道 `{}` 引用了不存在的角色 `{}`", channel.id, role);
    }
    if (!base::is_unicode_blank(channel.default_role) && !holds(channel.members, channel.default_role))
      return fmt::format("通道 `{}` 的 default_role `{}` 不在 members 中", channel.id, channel.default_role);
    for (const auto& source : channel.im_sources) {
      if (auto refused = validate_im_source(source)) return refused;
      if (!sources.insert(source).second) return fmt::format("重复的 IM source `{}`", source);
      if (!d.allowed_channel_kinds.empty() &&
          !holds(d.allowed_channel_kinds, std::string_view(source).substr(0, source.find(':'))))
        return fmt::format("通道 `{}` 的 source `{}` 渠道类型不在 allowed_channel_kinds 中", channel.id, source);
    }
  }
  return std::nullopt;
}

Refusal check_trading(const OrgDefinition& d) {
  if (!d.trading) return std::nullopt;
  const TradingPolicy& t = *d.trading;
  const std::string mode = base::to_unicode_lower(base::trim_unicode_space(t.mode));
  if (mode != "paper" && mode != "testnet" && mode != "research")
    return fmt::format("交易模板 mode=`{}` 不允许；只允许 research/paper/testnet", t.mode);
  if (t.allow_live) return std::string("交易模板禁止 allow_live=true（P2 不接真钱/主网）");
  if (!t.require_ticket) return std::string("交易模板必须 require_ticket=true（逐票用户批准）");
  if (!std::isfinite(t.max_order_notional) || t.max_order_notional <= 0)
    return std::string("max_order_notional 必须是正数");
  const std::size_t executors = count_execution_roles(d.roles);
  if (mode == "research") {
    if (executors > 1) return std::string("research 模式最多允许 1 个执行角色");
  } else if (executors != 1) {
    return fmt::format("paper/testnet 模式必须恰好 1 个执行角色（当前 {} 个）", executors);
  }
  return std::nullopt;
}

Refusal check_budget(const OrgDefinition& d) {
  if (!d.budget) return std::nullopt;
  if (d.budget->max_tokens == 0u) return std::string("budget.max_tokens 必须大于 0（或省略表示不设限）");
  if (const auto cost = d.budget->max_cost_usd; cost && (!std::isfinite(*cost) || *cost < 0))
    return std::string("budget.max_cost_usd 必须是有限非负数");
  return std::nullopt;
}

bool has_blank_char(std::string_view text) {
  bool blank = false;
  base::for_each_code_point(text, [&](char32_t c) { blank = blank || base::is_unicode_space(c); });
  return blank;
}

Refusal check_secondmate(const OrgDefinition& d, const Secondmate& s) {
  const auto agent = base::trim_unicode_space(s.agent);
  if (agent.empty()) return fmt::format("secondmate `{}` 需要 agent", s.id);
  if (!std::ranges::any_of(d.roles, [&](const OrgRole& role) { return role.agent == agent || role.id == agent; }))
    return fmt::format("secondmate `{}` 的 agent `{}` 不是 org 角色或角色映射的 agent", s.id, agent);
  const auto host = base::trim_unicode_space(s.host);
  const auto endpoint = s.endpoint ? base::trim_unicode_space(*s.endpoint) : std::string_view();
  if (!host.empty() && (host.find_first_of("/@") != std::string_view::npos || has_blank_char(host)))
    return fmt::format("secondmate `{}` 的 host 只能是主机名（可带端口），不得含路径/用户信息", s.id);
  if (host.empty() && endpoint.empty()) return fmt::format("secondmate `{}` 至少需要 host 或 endpoint", s.id);
  if (!endpoint.empty()) {
    if (!endpoint.starts_with("http://") && !endpoint.starts_with("https://"))
      return fmt::format("secondmate `{}` 的 endpoint 必须是 http(s) 地址", s.id);
    if (endpoint.find_first_of("@?#") != std::string_view::npos || has_blank_char(endpoint))
      return fmt::format("secondmate `{}` 的 endpoint 不得包含用户信息/查询串/片段（密钥用 token_env 引用）", s.id);
  }
  if (s.token_env && !is_env_var_name(base::trim_unicode_space(*s.token_env)))
    return fmt::format("secondmate `{}` 的 token_env 必须是环境变量名（大写字母/数字/下划线），不得存密钥值", s.id);
  if (const auto mode = base::trim_unicode_space(s.mode); mode != "report")
    return fmt::format("secondmate `{}` 的 mode `{}` 当前未开放（P1 仅支持 report）", s.id, mode);
  if (s.workspace_key) {
    const auto key = base::trim_unicode_space(*s.workspace_key);
    if (key.empty() || key.size() > kMaxWorkspaceKeyBytes || !std::ranges::all_of(key, base::is_ascii_name_char))
      return fmt::format("secondmate `{}` 的 workspace_key 只能包含字母/数字/中划线/下划线", s.id);
  }
  return std::nullopt;
}

Refusal check_secondmates(const OrgDefinition& d) {
  std::set<std::string_view> seen;
  for (const auto& secondmate : d.secondmates) {
    if (auto refused = id_refusal(secondmate.id)) return refused;
    if (!seen.insert(secondmate.id).second) return fmt::format("重复 secondmate id `{}`", secondmate.id);
    if (auto refused = check_secondmate(d, secondmate)) return refused;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> validate_org_definition(const OrgDefinition& d) {
  if (auto refused = id_refusal(d.id)) return refused;
  const std::string expected = fmt::format(".zelt-agent/org/{}", d.id);
  if (const auto workspace = base::trim_unicode_space(d.workspace); workspace != expected)
    return fmt::format("org workspace 必须是 `{}`（收到 `{}`），禁止指向任意目录", expected, workspace);
  if (d.roles.empty()) return std::string("org 至少需要一个角色");
  if (auto refused = check_kind(d)) return refused;
  if (auto refused = check_roles(d)) return refused;
  if (!is_role_id(d, d.coordinator)) return fmt::format("coordinator `{}` 不在 roles 中", d.coordinator);
  for (const auto& entry : d.allowed_channel_kinds) {
    const auto kind = base::trim_unicode_space(entry);
    if (kind.empty() || !is_small_ascii_name(kind))
      return fmt::format("allowed_channel_kinds 含非法渠道类型 `{}`（只允许小写字母/数字/-/_）", kind);
  }
  if (auto refused = check_channels(d)) return refused;
  if (auto refused = check_trading(d)) return refused;
  if (auto refused = check_budget(d)) return refused;
  if (auto refused = check_secondmates(d)) return refused;
  if (auto secret = check_org_secret_fields(serialize_org_definition(d)); !secret) return std::move(secret.error());
  return std::nullopt;
}

std::optional<std::string> validate_im_source(std::string_view source) {
  const auto s = base::trim_unicode_space(source);
  if (s.empty() || s.size() > kMaxImSourceBytes) return std::string("IM source 不能为空且不得超过 200 字节");
  bool control = false;
  base::for_each_code_point(s, [&](char32_t c) {
    control = control || base::is_unicode_space(c) || c < 0x20 || (c >= 0x7F && c <= 0x9F);
  });
  if (control) return fmt::format("IM source `{}` 不得包含空白/控制字符", s);
  const auto colon = s.find(':');
  if (colon == std::string_view::npos) return fmt::format("IM source `{}` 必须形如 `kind:id`", s);
  const auto kind = s.substr(0, colon);
  if (kind.empty() || colon + 1 == s.size()) return fmt::format("IM source `{}` 的 kind/id 不能为空", s);
  if (!is_small_ascii_name(kind)) return fmt::format("IM source `{}` 的 kind 只能包含小写字母/数字/-/_", s);
  return std::nullopt;
}

bool is_env_var_name(std::string_view text) {
  const auto capital_or_underscore = [](char c) { return (c >= 'A' && c <= 'Z') || c == '_'; };
  if (text.empty() || !capital_or_underscore(text.front())) return false;
  return std::ranges::all_of(text, [&](char c) { return capital_or_underscore(c) || (c >= '0' && c <= '9'); });
}

}  // namespace zelt::agent_org
