// The folder watcher on a real temporary folder: creation, writing, removal and renames of direct
// entries arrive with their names and kinds; changes inside a sub-folder do not.
#include "base/platform/file_change_watcher.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <utility>

#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::platform {
namespace {

std::set<std::pair<FileChangeKind, std::string>> watcher_test_drain(FileChangeWatcher& watcher) {
  std::set<std::pair<FileChangeKind, std::string>> seen;
  // Events already queued arrive at once; a short wait ends the drain.
  for (auto batch = watcher.wait(std::chrono::milliseconds(200)); batch && !batch->empty();
       batch = watcher.wait(std::chrono::milliseconds(200))) {
    for (const auto& change : *batch) seen.emplace(change.kind, change.name);
  }
  return seen;
}

TEST(FileChangeWatcher, DirectEntriesOnlyWithTheirKinds) {
  const zelt::testing::ScopedTempDir folder;
  std::filesystem::create_directory(folder.path() / "sub");
  auto watcher = FileChangeWatcher::create();
  ASSERT_TRUE(watcher) << watcher.error().message;
  ASSERT_TRUE(watcher->watch(folder.path()));

  EXPECT_TRUE(watcher->wait(std::chrono::milliseconds(0))->empty());
  std::ofstream(folder.path() / "a.yaml") << "id: a";
  std::ofstream(folder.path() / "sub" / "inner.yaml") << "id: b";
  auto seen = watcher_test_drain(*watcher);
  EXPECT_TRUE(seen.contains({FileChangeKind::Created, "a.yaml"}));
  EXPECT_TRUE(seen.contains({FileChangeKind::Modified, "a.yaml"}));
  for (const auto& [kind, name] : seen) EXPECT_NE(name, "inner.yaml");

  std::filesystem::rename(folder.path() / "a.yaml", folder.path() / "b.yaml");
  std::filesystem::remove(folder.path() / "b.yaml");
  seen = watcher_test_drain(*watcher);
  EXPECT_TRUE(seen.contains({FileChangeKind::Removed, "a.yaml"}));
  EXPECT_TRUE(seen.contains({FileChangeKind::Created, "b.yaml"}));
  EXPECT_TRUE(seen.contains({FileChangeKind::Removed, "b.yaml"}));
}

TEST(FileChangeWatcher, AMissingFolderIsTheSystemsError) {
  auto watcher = FileChangeWatcher::create();
  ASSERT_TRUE(watcher);
  const auto watched = watcher->watch("/nonexistent/zelt-watch");
  ASSERT_FALSE(watched);
  EXPECT_EQ(watched.error().message, std::error_code(ENOENT, std::generic_category()).message());
}

}  // namespace
}  // namespace zelt::platform
