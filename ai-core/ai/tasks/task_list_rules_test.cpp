#include "ai/tasks/task_list_rules.hpp"

#include <gtest/gtest.h>

namespace zelt::tasks {
namespace {

TaskItem task(std::string id, std::optional<std::string> conversation) {
  TaskItem t;
  t.id = std::move(id);
  t.conversation_id = std::move(conversation);
  return t;
}

std::vector<std::string> ids_of(const auto& list) {
  std::vector<std::string> out;
  for (const auto& item : list) out.push_back(item.id);
  return out;
}

TEST(TaskListRules, ConversationTasksGoWithTheUnownedOnes) {
  std::vector<TaskItem> tasks{task("a", "c1"), task("none", std::nullopt), task("b", "c2"), task("empty", ""),
                              task("c", "c1"), task("d", "C1")};
  drop_conversation_tasks(tasks, "c1");
  EXPECT_EQ(ids_of(tasks), (std::vector<std::string>{"b", "d"}));
}

TEST(TaskListRules, DraftsAreDroppedByExactId) {
  struct Draft {
    std::string id;
  };
  std::vector<Draft> drafts{{"d1"}, {"d2"}, {"d1"}, {"D2"}};
  drop_automation_draft(drafts, "missing");
  EXPECT_EQ(ids_of(drafts), (std::vector<std::string>{"d1", "d2", "d1", "D2"}));
  drop_automation_draft(drafts, "d1");
  EXPECT_EQ(ids_of(drafts), (std::vector<std::string>{"d2", "D2"}));
}

}  // namespace
}  // namespace zelt::tasks
