#include "ai/tool_catalog/registry/turn_grants.hpp"

#include <algorithm>
#include <set>

#include "ai/tool_catalog/registry/sub_agent_scope.hpp"
#include "ai/tool_catalog/registry/tool_names.hpp"

namespace zelt::tools {
namespace {

thread_local TurnToolGrants t_turn_grants;
thread_local std::set<std::string, std::less<>> t_grant_notices;

}  // namespace

void merge_turn_tool_grant(TurnToolGrants& list, const TurnToolGrant& grant) {
  const auto it = std::find_if(list.begin(), list.end(), [&](const TurnToolGrant& e) { return e.tool == grant.tool; });
  if (it == list.end()) {
    list.push_back(grant);
    return;
  }
  it->skip_confirm = it->skip_confirm || grant.skip_confirm;
  it->scope = std::max(it->scope, grant.scope);
}

void merge_turn_tool_grants(TurnToolGrants& target, std::span<const TurnToolGrant> entries) {
  for (const auto& entry : entries) merge_turn_tool_grant(target, entry);
}

std::optional<TurnToolGrant> find_turn_tool_grant(std::string_view tool) {
  const auto it =
      std::find_if(t_turn_grants.begin(), t_turn_grants.end(), [&](const TurnToolGrant& e) { return e.tool == tool; });
  if (it == t_turn_grants.end()) return std::nullopt;
  return *it;
}

std::optional<TurnToolGrant> find_turn_tool_grant_unless_suppressed(std::string_view tool) {
  if (turn_grants_suppressed()) return std::nullopt;
  return find_turn_tool_grant(canonical_tool_name(tool));
}

std::size_t add_turn_tool_grant(const TurnToolGrant& grant) {
  merge_turn_tool_grant(t_turn_grants, grant);
  return t_turn_grants.size();
}

TurnToolGrants install_turn_tool_grants(std::span<const TurnToolGrant> list) {
  TurnToolGrants merged;
  merge_turn_tool_grants(merged, list);
  return std::exchange(t_turn_grants, std::move(merged));
}

void restore_turn_tool_grants(TurnToolGrants list) { t_turn_grants = std::move(list); }

std::vector<std::string> turn_granted_tool_names() {
  if (turn_grants_suppressed()) return {};
  std::vector<std::string> names;
  for (const auto& grant : t_turn_grants) names.push_back(grant.tool);
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

bool set_turn_grants_suppressed(bool suppressed) { return set_sub_agent_scope(suppressed); }

bool turn_grants_suppressed() { return in_sub_agent_scope(); }

bool mark_grant_notice_shown(std::string_view tool) {
  return t_grant_notices.emplace(canonical_tool_name(tool)).second;
}

void clear_grant_notices() { t_grant_notices.clear(); }

}  // namespace zelt::tools
