#include "ai/tasks/workspace_activity.hpp"

#include <gtest/gtest.h>

namespace zelt::tasks {
namespace {

TEST(WorkspaceActivityTest, RegisteredEntriesAreListedUntilRemoved) {
  const auto first = register_workspace_activity("/srv/a", "bg_shell: make");
  const auto second = register_workspace_activity("/srv/b", "bg_shell: test");
  EXPECT_EQ(second, first + 1);
  auto listed = workspace_activities();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].folder, "/srv/a");
  EXPECT_EQ(listed[1].description, "bg_shell: test");
  unregister_workspace_activity(first);
  unregister_workspace_activity(first);  // already gone: nothing happens
  listed = workspace_activities();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].id, second);
  unregister_workspace_activity(second);
  EXPECT_TRUE(workspace_activities().empty());
}

}  // namespace
}  // namespace zelt::tasks
