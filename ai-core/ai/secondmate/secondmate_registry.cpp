#include "ai/secondmate/secondmate_registry.hpp"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "ai/agent_org/org_folder.hpp"
#include "ai/agent_org/org_lifecycle.hpp"
#include "base/utf8.hpp"

namespace zelt::secondmate {

namespace {

std::string shown(const std::optional<std::string>& text) {
  const std::string t = text ? base::trimmed_unicode_space(*text) : std::string();
  return t.empty() ? "-" : t;
}

}  // namespace

std::expected<std::string, std::string> register_secondmate(const std::filesystem::path& project_root,
                                                            std::string_view org_ref,
                                                            const SecondmateRegistration& entry) {
  auto org = agent_org::resolve_current_org(project_root, org_ref);
  if (!org) return std::unexpected(org.error());
  const auto id = agent_org::validate_org_id(entry.secondmate_id);
  if (!id) return std::unexpected(id.error());
  if (std::any_of(org->secondmates.begin(), org->secondmates.end(),
                  [&](const agent_org::Secondmate& s) { return s.id == *id; }))
    return std::unexpected(fmt::format("secondmate `{}` 已存在（先 remove 或换 id）", *id));
  std::string agent = base::trimmed_unicode_space(entry.agent);
  if (agent.empty()) return std::unexpected(std::string("secondmate_register 需要 agent"));
  // A role id stands for the agent that plays the role.
  if (const auto role = std::find_if(org->roles.begin(), org->roles.end(),
                                     [&](const agent_org::OrgRole& r) { return r.id == agent; });
      role != org->roles.end())
    agent = role->agent;
  const std::string mode = base::trimmed_unicode_space(entry.mode);
  if (mode != "report") return std::unexpected(fmt::format("secondmate mode `{}` 当前未开放（P1 仅支持 report）", mode));

  agent_org::Secondmate secondmate{.id = *id,
                                   .agent = agent,
                                   .host = base::trimmed_unicode_space(entry.host),
                                   .endpoint = base::trimmed_unless_blank(entry.endpoint),
                                   .token_env = base::trimmed_unless_blank(entry.token_env),
                                   .enabled = true,
                                   .mode = mode,
                                   .workspace_key = base::trimmed_unless_blank(entry.workspace_key)};
  const std::string host = secondmate.host.empty() ? "-" : secondmate.host;
  org->secondmates.push_back(std::move(secondmate));
  if (const auto saved = agent_org::save_org_definition(project_root, *org); !saved)
    return std::unexpected(saved.error());
  return fmt::format("✅ 已注册 secondmate `{}`：agent={} · host={} · mode=report · 密钥用环境变量名引用（不写入 org.json）",
                     *id, agent, host);
}

std::expected<std::string, std::string> remove_secondmate(const std::filesystem::path& project_root,
                                                          std::string_view org_ref, std::string_view secondmate_id) {
  auto org = agent_org::resolve_current_org(project_root, org_ref);
  if (!org) return std::unexpected(org.error());
  const std::string id = base::trimmed_unicode_space(secondmate_id);
  const auto removed = std::erase_if(org->secondmates, [&](const agent_org::Secondmate& s) { return s.id == id; });
  if (removed == 0) return std::unexpected(fmt::format("secondmate `{}` 不存在", id));
  if (const auto saved = agent_org::save_org_definition(project_root, *org); !saved)
    return std::unexpected(saved.error());
  return fmt::format("✅ 已移除 secondmate `{}`", id);
}

std::expected<std::string, std::string> list_secondmates(const std::filesystem::path& project_root,
                                                         std::string_view org_ref) {
  const auto org = agent_org::resolve_current_org(project_root, org_ref);
  if (!org) return std::unexpected(org.error());
  if (org->secondmates.empty())
    return fmt::format("org `{}` 没有 secondmates（用 secondmate_register 添加远端主机）", org->id);
  std::string text = fmt::format("org `{}` secondmates {} 个：", org->id, org->secondmates.size());
  for (const auto& s : org->secondmates)
    text += fmt::format("\n- {} · agent={} · host={} · endpoint={} · token_env={} · enabled={} · mode={} · workspace={}",
                        s.id, s.agent, shown(s.host), shown(s.endpoint), shown(s.token_env), s.enabled, s.mode,
                        s.workspace_key.value_or("-"));
  return text;
}

}  // namespace zelt::secondmate
