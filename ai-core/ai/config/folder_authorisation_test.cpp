// Authorised folders on a real temporary tree: canonical forms, missing paths, "..", symbolic
// links and sibling names.
#include "ai/config/folder_authorisation.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "ai/config/log_lines_testing.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::config {
namespace {

namespace fs = std::filesystem;

class FolderAuthorisation : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "root" / "sub");
    fs::create_directories(dir_ / "root-sibling");
    fs::create_directories(dir_ / "outside");
    fs::create_symlink(dir_ / "outside", dir_ / "root" / "link-out");
    // Links whose targets do not exist: one leading out of the root, one to a missing place
    // inside it, one relative, and a loop.
    fs::create_symlink(dir_ / "outside" / "absent", dir_ / "root" / "dangling-out");
    fs::create_symlink(dir_ / "root" / "sub" / "later", dir_ / "root" / "dangling-in");
    fs::create_symlink("../../outside/absent-dir", dir_ / "root" / "sub" / "dangling-relative");
    fs::create_symlink(dir_ / "root" / "loop-b", dir_ / "root" / "loop-a");
    fs::create_symlink(dir_ / "root" / "loop-a", dir_ / "root" / "loop-b");
    config_.authorized_roots = {(dir_ / "root").string()};
  }
  fs::path root() const { return dir_.path() / "root"; }

  zelt::testing::ScopedTempDir dir_;
  AiConfig config_;
};

TEST_F(FolderAuthorisation, DecidesByResolvedWholeComponents) {
  const struct {
    fs::path path;
    bool authorised;
  } cases[] = {
      {root(), true},
      {root() / "sub" / "file.txt", true},
      {root() / "not-yet" / "deeper" / "file.txt", true},
      {root() / "sub" / ".." / "new.txt", true},
      {dir_ / "root-sibling" / "file.txt", false},
      {root() / "new" / ".." / ".." / "outside" / "x", false},
      {root() / ".." / "outside" / "x", false},
      {root() / "link-out" / "x", false},
      {root() / "link-out" / "missing" / ".." / "x", false},
      {root() / "dangling-out", false},
      {root() / "dangling-out" / "deeper.txt", false},
      {root() / "sub" / "dangling-relative" / "x", false},
      {root() / "dangling-in", true},
      {root() / "dangling-in" / "x", true},
      {root() / "loop-a" / "x", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    EXPECT_EQ(is_path_authorized(config_, c.path), c.authorised);
  }
}

TEST_F(FolderAuthorisation, DanglingLinksCountAsTheirTargets) {
  const fs::path outside = fs::canonical(dir_ / "outside");
  EXPECT_EQ(canonicalize_allowing_missing(root() / "dangling-out"), outside / "absent");
  EXPECT_EQ(canonicalize_allowing_missing(root() / "dangling-out" / "a" / ".." / "b"), outside / "absent" / "b");
  EXPECT_EQ(canonicalize_allowing_missing(root() / "sub" / "dangling-relative" / "x"), outside / "absent-dir" / "x");
  EXPECT_EQ(canonicalize_allowing_missing(root() / "dangling-in"), fs::canonical(root()) / "sub" / "later");
}

TEST_F(FolderAuthorisation, WithoutRootsFallsBackToTheProjectAndThenRefuses) {
  AiConfig config;
  config.project_root = root().string();
  EXPECT_TRUE(is_path_authorized(config, root() / "a.txt"));
  EXPECT_FALSE(is_path_authorized(config, dir_ / "outside" / "a.txt"));
  config.project_root = (dir_ / "gone").string();
  testing::LogLines log;
  EXPECT_FALSE(is_path_authorized(config, root() / "a.txt"));
  EXPECT_EQ(log.count("[WARN ] [ai.config] is_path_authorized: 未配置任何授权目录，拒绝访问 " +
                      (fs::canonical(root()) / "a.txt").string()),
            1u);
}

// The runtime's project root: the configured project root when it is an existing folder, else the
// default workspace when it is one, else none.
TEST_F(FolderAuthorisation, TheWorkspaceRootIsTheFirstExistingFolderOfTheTwo) {
  std::ofstream(dir_ / "plain-file") << "x";
  const std::string file = (dir_ / "plain-file").string();
  const std::string gone = (dir_ / "deleted").string();
  const std::string sub = (root() / "sub").string();
  const struct {
    const char* name;
    std::optional<std::string> project_root;
    std::optional<std::string> default_workspace;
    std::optional<fs::path> expected;
  } cases[] = {
      {"both existing", root().string(), sub, root()},
      {"deleted project root", gone, sub, fs::path(sub)},
      {"project root a file", file, sub, fs::path(sub)},
      {"both missing", gone, gone, std::nullopt},
      {"default workspace a file", std::nullopt, file, std::nullopt},
      {"neither set", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AiConfig config;
    config.project_root = c.project_root;
    config.default_workspace = c.default_workspace;
    EXPECT_EQ(resolve_workspace_root(config), c.expected);
  }
}

TEST_F(FolderAuthorisation, ARootReachedTwiceIsListedOnce) {
  AiConfig config;
  // The same folder through "..", a symbolic link and a trailing "."; a sibling whose name only
  // begins like it; a missing folder, which is dropped.
  config.authorized_roots = {(root() / "sub" / "..").string(), (root() / "link-out").string(),
                             (dir_ / "outside" / ".").string(), (dir_ / "root-sibling").string(),
                             (dir_ / "missing").string()};
  config.default_workspace = root().string();
  config.project_root = (dir_ / "outside").string();
  EXPECT_EQ(authorized_roots_list(config),
            (std::vector<fs::path>{fs::canonical(root()), fs::canonical(dir_ / "outside"),
                                   fs::canonical(dir_ / "root-sibling")}));
}

TEST_F(FolderAuthorisation, AddsSetsAndRemovesRoots) {
  AiConfig config;
  EXPECT_TRUE(add_authorized_root(config, root() / "sub"));
  EXPECT_FALSE(add_authorized_root(config, root() / "sub" / "."));
  EXPECT_FALSE(add_authorized_root(config, dir_ / "missing"));
  EXPECT_EQ(set_default_workspace(config, dir_ / "missing").error().message,
            "不是有效目录: " + (dir_ / "missing").string());
  ASSERT_TRUE(set_default_workspace(config, root()));
  EXPECT_EQ(config.default_workspace, fs::canonical(root()).string());
  EXPECT_EQ(config.authorized_roots.size(), 2u);
  EXPECT_EQ(authorized_roots_list(config).size(), 2u);
  EXPECT_EQ(resolve_workspace_root(config), fs::path(fs::canonical(root())));

  // A differently written path to the same folder removes it and clears the workspace.
  EXPECT_TRUE(remove_authorized_root(config, (root() / "sub" / "..").string() + "/"));
  EXPECT_FALSE(config.default_workspace);
  EXPECT_EQ(config.authorized_roots, std::vector<std::string>{fs::canonical(root() / "sub").string()});
  EXPECT_FALSE(remove_authorized_root(config, "   "));
}

TEST_F(FolderAuthorisation, PathTexts) {
  EXPECT_EQ(canonical_path_text("  "), "");
  EXPECT_EQ(canonical_path_text((root() / "sub" / ".." / "x").string()), (fs::canonical(root()) / "x").string());
  EXPECT_TRUE(same_path_text(root().string(), (root() / "sub" / "..").string()));
  EXPECT_FALSE(same_path_text(root().string(), ""));
  EXPECT_EQ(canonical_path_string(dir_ / "missing"), (dir_ / "missing").string());
}

}  // namespace
}  // namespace zelt::config
