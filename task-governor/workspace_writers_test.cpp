#include "task-governor/workspace_writers.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include "base/testing/scoped_temp_dir.hpp"
#include "base/time.hpp"

namespace zelt::governor {
namespace {
namespace fs = std::filesystem;

// Runs the test in `folder` and goes back afterwards.
struct WorkspaceWritersCurrentFolder {
  explicit WorkspaceWritersCurrentFolder(const fs::path& folder) : old(fs::current_path()) { fs::current_path(folder); }
  ~WorkspaceWritersCurrentFolder() { fs::current_path(old); }
  fs::path old;
};

TEST(WorkspaceWriters, RelativeAndAbsoluteFormsOfOneFolderMatch) {
  zelt::testing::ScopedTempDir dir;
  fs::create_directories(dir / "repo" / "src");
  WorkspaceWritersCurrentFolder inside(dir.path());
  const auto id = register_workspace_writer("repo/src/..", "bg_shell: make");
  EXPECT_EQ(workspace_key("repo"), fs::canonical(dir / "repo"));
  EXPECT_TRUE(has_active_workspace_writers(dir / "repo"));
  EXPECT_TRUE(has_active_workspace_writers("./repo"));
  EXPECT_FALSE(has_active_workspace_writers(dir / "repo" / "src"));
  unregister_workspace_writer(id + 1000);  // not registered: nothing changes
  EXPECT_TRUE(has_active_workspace_writers("repo"));
  unregister_workspace_writer(id);
  EXPECT_FALSE(has_active_workspace_writers("repo"));
}

// Writers beneath a folder block it too; a sibling whose name only starts the same does not.
TEST(WorkspaceWriters, WritersUnderAFolderAreThoseInsideItByWholeComponents) {
  zelt::testing::ScopedTempDir dir;
  fs::create_directories(dir / "tree" / "sub");
  fs::create_directories(dir / "tree-b");
  const auto inside = register_workspace_writer(dir / "tree" / "sub", "bg_shell: watch");
  const auto sibling = register_workspace_writer(dir / "tree-b", "kernel");
  EXPECT_EQ(active_workspace_writers_under(dir / "tree").size(), 1u);
  EXPECT_TRUE(active_workspace_writers_under(dir / "tree")[0].starts_with("bg_shell: watch（已运行 "));
  EXPECT_EQ(active_workspace_writers_under(dir / "tree" / "sub").size(), 1u);
  EXPECT_TRUE(active_workspace_writers_under(dir / "tree" / "sub" / "deeper").empty());
  EXPECT_TRUE(has_active_workspace_writers(dir / "tree-b"));
  unregister_workspace_writer(inside);
  unregister_workspace_writer(sibling);
  EXPECT_TRUE(active_workspace_writers_under(dir.path()).empty());
}

TEST(WorkspaceWriters, AMissingFolderKeepsItsAbsoluteKey) {
  zelt::testing::ScopedTempDir dir;
  WorkspaceWritersCurrentFolder inside(dir.path());
  const fs::path absolute = fs::current_path() / "not-yet";
  EXPECT_EQ(workspace_key("not-yet"), absolute);
  const auto id = register_workspace_writer("not-yet", "task: build");
  EXPECT_TRUE(has_active_workspace_writers(absolute));
  unregister_workspace_writer(id);
}

TEST(WorkspaceWriters, EachWriterIsListedWithItsRunningTime) {
  zelt::testing::ScopedTempDir dir;
  // Registered within one second of the clock, so the stamp is known exactly.
  std::int64_t stamp = 0;
  std::uint64_t first = 0, second = 0;
  for (;;) {
    stamp = static_cast<std::int64_t>(base::unix_now_secs());
    first = register_workspace_writer(dir.path(), "bg_shell: cargo build");
    second = register_workspace_writer(dir.path(), "task: nightly");
    if (static_cast<std::int64_t>(base::unix_now_secs()) == stamp) break;
    unregister_workspace_writer(first);
    unregister_workspace_writer(second);
  }
  EXPECT_EQ(second, first + 1);
  EXPECT_EQ(active_workspace_writers_at(dir.path(), stamp + 75),
            (std::vector<std::string>{"bg_shell: cargo build（已运行 75s）", "task: nightly（已运行 75s）"}));
  unregister_workspace_writer(first);
  EXPECT_EQ(active_workspace_writers_at(dir.path(), stamp), (std::vector<std::string>{"task: nightly（已运行 0s）"}));
  unregister_workspace_writer(second);
  EXPECT_TRUE(active_workspace_writers(dir.path()).empty());
}

}  // namespace
}  // namespace zelt::governor
