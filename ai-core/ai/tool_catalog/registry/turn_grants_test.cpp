#include "ai/tool_catalog/registry/turn_grants.hpp"

#include <thread>

#include <gtest/gtest.h>

#include "ai/tool_catalog/registry/sub_agent_scope.hpp"
#include "ai/tool_catalog/registry/tool_request_defs.hpp"
#include "ai/tool_catalog/registry/turn_context.hpp"

namespace zelt::tools {
namespace {

// Restores the thread's list and switch after each test.
class TurnGrantsTest : public ::testing::Test {
 protected:
  TurnToolGrants saved_ = install_turn_tool_grants({});
  ~TurnGrantsTest() override {
    restore_turn_tool_grants(std::move(saved_));
    set_turn_grants_suppressed(false);
    clear_grant_notices();
  }
};

TEST_F(TurnGrantsTest, MergingKeepsOneEntryWithTheWiderScopeAndEitherSkip) {
  const struct {
    TurnToolGrant first, second, merged;
  } cases[] = {
      {{"read_file", false, GrantScope::Turn}, {"read_file", true, GrantScope::Always}, {"read_file", true, GrantScope::Always}},
      {{"read_file", true, GrantScope::Always}, {"read_file", false, GrantScope::Turn}, {"read_file", true, GrantScope::Always}},
      {{"read_file", false, GrantScope::Session}, {"read_file", false, GrantScope::Turn}, {"read_file", false, GrantScope::Session}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.merged.scope));
    TurnToolGrants list;
    merge_turn_tool_grant(list, c.first);
    merge_turn_tool_grant(list, c.second);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], c.merged);
  }
  TurnToolGrants list{{"web_search", false, GrantScope::Turn}};
  merge_turn_tool_grants(list, std::vector<TurnToolGrant>{{"read_file", false, GrantScope::Turn}});
  EXPECT_EQ(list.size(), 2u);
}

TEST_F(TurnGrantsTest, InstallCollapsesRepeatsAndRestorePutsThePreviousListBack) {
  const auto previous = install_turn_tool_grants(std::vector<TurnToolGrant>{
      {"web_search", false, GrantScope::Turn}, {"read_file", false, GrantScope::Turn}, {"web_search", true, GrantScope::Always}});
  EXPECT_TRUE(previous.empty());
  EXPECT_EQ(turn_granted_tool_names(), (std::vector<std::string>{"read_file", "web_search"}));
  EXPECT_EQ(find_turn_tool_grant("web_search"), (TurnToolGrant{"web_search", true, GrantScope::Always}));
  EXPECT_EQ(add_turn_tool_grant({"email", false, GrantScope::Turn}), 3u);
  EXPECT_EQ(add_turn_tool_grant({"email", false, GrantScope::Turn}), 3u);

  const auto inner = install_turn_tool_grants({});
  EXPECT_TRUE(turn_granted_tool_names().empty());
  restore_turn_tool_grants(inner);
  EXPECT_EQ(turn_granted_tool_names().size(), 3u);

  // The list is the calling thread's own.
  std::size_t other = 1;
  std::thread([&] { other = turn_granted_tool_names().size(); }).join();
  EXPECT_EQ(other, 0u);
}

TEST_F(TurnGrantsTest, TheSwitchHidesTheListWithoutChangingIt) {
  install_turn_tool_grants(std::vector<TurnToolGrant>{{"email", true, GrantScope::Turn}});
  EXPECT_TRUE(find_turn_tool_grant_unless_suppressed("send_email"));  // the alias is canonicalised
  EXPECT_FALSE(set_turn_grants_suppressed(true));
  EXPECT_TRUE(in_sub_agent_scope());
  EXPECT_TRUE(turn_granted_tool_names().empty());
  EXPECT_FALSE(find_turn_tool_grant_unless_suppressed("email"));
  EXPECT_TRUE(find_turn_tool_grant("email"));  // the raw lookup ignores the switch
  EXPECT_TRUE(set_turn_grants_suppressed(false));
  EXPECT_EQ(turn_granted_tool_names(), std::vector<std::string>{"email"});
  with_sub_agent_scope([] { EXPECT_TRUE(turn_granted_tool_names().empty()); });
}

TEST_F(TurnGrantsTest, ANoticeIsShownOncePerToolUntilCleared) {
  EXPECT_TRUE(mark_grant_notice_shown("email"));
  EXPECT_FALSE(mark_grant_notice_shown("send_email"));
  EXPECT_TRUE(mark_grant_notice_shown("read_file"));
  clear_grant_notices();
  EXPECT_TRUE(mark_grant_notice_shown("email"));
}

TEST(HiddenInReadOnlyTurnTest, HidesTheStateChangingToolsOnlyInAReadOnlyTurn) {
  EXPECT_FALSE(hidden_in_read_only_turn("write_file"));
  auto context = std::make_shared<TurnContext>();
  context->read_only = true;
  ScopedTurnContext turn(context);
  const struct {
    const char* tool;
    bool hidden;
  } cases[] = {{"write_file", true}, {"skill_install", true}, {"memory_note", true}, {"read_file", false},
               {"web_search", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool);
    EXPECT_EQ(hidden_in_read_only_turn(c.tool), c.hidden);
  }
}

}  // namespace
}  // namespace zelt::tools
