#include <gtest/gtest.h>

#include "ai/conversation/conversation_index.hpp"

namespace zelt::conversation {
namespace {

ConversationMeta entry(std::string id, std::string agent, std::string root, std::uint64_t turns = 0,
                       std::optional<std::string> team = std::nullopt, std::string title = "新对话") {
  ConversationMeta m;
  m.id = std::move(id);
  m.title = std::move(title);
  m.agent_id = std::move(agent);
  m.project_root = std::move(root);
  m.turn_count = turns;
  m.team_id = std::move(team);
  return m;
}

TEST(EmptyConversationGroups, OnlyTheFirstEmptyNewConversationOfAGroupStays) {
  std::vector<ConversationMeta> list{
      entry("a1", "coder", "/p"),
      entry("a2", "coder", "/p"),
      entry("a3", "coder", "/p"),
      entry("busy", "coder", "/p", 1),
      entry("named", "coder", "/p", 0, std::nullopt, "修复登录"),
      entry("other-project", "coder", "/q"),
      entry("other-agent", "writer", "/p"),
      entry("t1", "coder", "/p", 0, "team-x"),
      entry("t2", "writer", "/p", 0, "team-x"),
      entry("blank-team", "coder", "/p", 0, ""),
      entry("team-other-root", "coder", "/q", 0, "team-x"),
  };
  drop_repeated_empty_conversations(list);
  std::vector<std::string> ids;
  for (const auto& m : list) ids.push_back(m.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"a1", "busy", "named", "other-project", "other-agent", "t1",
                                           "team-other-root"}));
}

}  // namespace
}  // namespace zelt::conversation
