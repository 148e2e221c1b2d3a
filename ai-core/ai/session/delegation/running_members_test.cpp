#include "ai/session/delegation/running_members.hpp"

#include <thread>

#include <gtest/gtest.h>

#include "ai/session/session.hpp"

namespace zelt::delegation {
namespace {

ActiveDelegation delegation_of(std::string agent, std::string key) {
  ActiveDelegation d;
  d.agent_id = std::move(agent);
  d.map_key = std::move(key);
  return d;
}

TEST(RunningMembers, PublishingFollowsTheActiveDelegations) {
  session::Session session;
  session.active_delegations.emplace("coder:1", delegation_of("coder", "coder:1"));
  session.active_delegations.emplace("coder:2", delegation_of("coder", "coder:2"));
  session.active_delegations.emplace("qa:3", delegation_of("qa", "qa:3"));
  publish_running_members(session);
  const auto& members = *session.running_members;
  EXPECT_EQ(members.ids(), (std::vector<std::string>{"coder", "qa"}));
  EXPECT_TRUE(is_member_running(members, "coder"));
  EXPECT_FALSE(is_member_running(members, "Coder")) << "exact comparison";

  session.active_delegations.erase("coder:1");
  publish_running_members(session);
  EXPECT_TRUE(is_member_running(members, "coder")) << "another delegation of coder still runs";
  session.active_delegations.erase("coder:2");
  publish_running_members(session);
  EXPECT_FALSE(is_member_running(members, "coder")) << "the last delegation of coder ended";
  EXPECT_TRUE(is_member_running(members, "qa"));
}

TEST(RunningMembers, MarkingAddsOnceAndReadersSeeTheSharedCell) {
  session::Session session;
  const SharedRunningMembers reader = session.running_members;  // the message pipeline's handle
  mark_running_member(*session.running_members, "tester");
  mark_running_member(*session.running_members, "tester");
  EXPECT_EQ(reader->ids(), std::vector<std::string>{"tester"});
  std::thread([reader] { EXPECT_TRUE(is_member_running(*reader, "tester")); }).join();
  publish_running_members(session);
  EXPECT_TRUE(reader->empty()) << "publishing replaces the content with the active delegations";
}

}  // namespace
}  // namespace zelt::delegation
