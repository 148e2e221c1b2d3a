// The agent ids that run delegated work for a session right now, in a shared cell behind one
// lock: the delegation code writes it from the session's thread, the message pipeline reads it
// when it routes a message directed at a team member. Every operation holds the lock for its
// whole (short) duration; a publication builds its new set before it takes the lock.
// C++ mutexes are not poisoned by a failing holder, so no "poisoned" answers arise.
#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zelt::session {
struct Session;
}

namespace zelt::delegation {

class RunningMemberSet {
 public:
  // Replaces the whole content.
  void replace(std::set<std::string, std::less<>> ids);
  // Adds `id` (a present id stays once).
  void add(std::string_view id);
  // Whether `id` is in the set (exact comparison).
  bool contains(std::string_view id) const;
  bool empty() const;
  void clear();
  // The ids in byte order.
  std::vector<std::string> ids() const;

 private:
  mutable std::mutex mu_;
  std::set<std::string, std::less<>> ids_;  // guarded by mu_
};

using SharedRunningMembers = std::shared_ptr<RunningMemberSet>;
inline SharedRunningMembers new_running_members() { return std::make_shared<RunningMemberSet>(); }

// The set becomes the agent ids of the session's active delegations.
void publish_running_members(session::Session& session);
// The registration and the resume add the agent they start.
void mark_running_member(RunningMemberSet& members, std::string_view agent_id);
bool is_member_running(const RunningMemberSet& members, std::string_view agent_id);

}  // namespace zelt::delegation
