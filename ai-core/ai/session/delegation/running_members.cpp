#include "ai/session/delegation/running_members.hpp"

#include "ai/session/session.hpp"

namespace zelt::delegation {

void RunningMemberSet::replace(std::set<std::string, std::less<>> ids) {
  std::lock_guard lock(mu_);
  ids_.swap(ids);
}

void RunningMemberSet::add(std::string_view id) {
  std::lock_guard lock(mu_);
  ids_.emplace(id);
}

bool RunningMemberSet::contains(std::string_view id) const {
  std::lock_guard lock(mu_);
  return ids_.contains(id);
}

bool RunningMemberSet::empty() const {
  std::lock_guard lock(mu_);
  return ids_.empty();
}

void RunningMemberSet::clear() {
  std::lock_guard lock(mu_);
  ids_.clear();
}

std::vector<std::string> RunningMemberSet::ids() const {
  std::lock_guard lock(mu_);
  return {ids_.begin(), ids_.end()};
}

void publish_running_members(session::Session& session) {
  std::set<std::string, std::less<>> ids;
  for (const auto& [key, delegation] : session.active_delegations) ids.insert(delegation.agent_id);
  session.running_members->replace(std::move(ids));
}

void mark_running_member(RunningMemberSet& members, std::string_view agent_id) { members.add(agent_id); }

bool is_member_running(const RunningMemberSet& members, std::string_view agent_id) {
  return members.contains(agent_id);
}

}  // namespace zelt::delegation
