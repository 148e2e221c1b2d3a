// The bounded project listing behind mentioned-path corrections, on temporary trees.
#include "ai/ingress/mentioned_path.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::ingress {
namespace {

namespace fs = std::filesystem;

class MentionedPathTest : public ::testing::Test {
 protected:
  void touch(const fs::path& relative) {
    fs::create_directories((root() / relative).parent_path());
    std::ofstream(root() / relative) << "x";
  }
  fs::path root() const { return dir_.path() / "project"; }
  std::vector<std::string> listing() {
    auto files = list_project_files_for_mentions(root());
    EXPECT_TRUE(files);
    if (!files) return {};
    std::sort(files->begin(), files->end());
    return *files;
  }

  zelt::testing::ScopedTempDir dir_;
};

TEST_F(MentionedPathTest, WhatTheListingHoldsAndPassesOver) {
  touch("src/main.rs");
  touch("README.md");
  touch("node_modules/lib/util.js");
  touch(".git/config");
  touch(".env");
  touch("build/out.o");
  touch("__pycache__/m.pyc");
  touch("src/vendor/dep.c");
  touch("docs/.hidden/notes.md");
  fs::create_directories(dir_.path() / "outside");
  std::ofstream(dir_.path() / "outside" / "linked.rs") << "x";
  fs::create_directory_symlink(dir_.path() / "outside", root() / "linked");
  fs::create_symlink(root() / "README.md", root() / "readme-link.md");
  EXPECT_EQ(listing(), (std::vector<std::string>{"README.md", "src/main.rs"}));

  EXPECT_EQ(resolve_mentioned_path("src/mainn.rs", root()), "src/main.rs");
  EXPECT_EQ(resolve_mentioned_path("node_modules/lib/utill.js", root()), std::nullopt);
  EXPECT_EQ(resolve_mentioned_path("linked/linkedd.rs", root()), std::nullopt);
  EXPECT_EQ(resolve_mentioned_path("README.md", root()), std::nullopt);
}

TEST_F(MentionedPathTest, AnIncompleteWalkOffersNothing) {
  touch("src/main.rs");
  fs::path eight;
  for (int i = 1; i <= 8; ++i) eight /= "d" + std::to_string(i);
  touch(eight / "deep.rs");
  EXPECT_EQ(listing().size(), 2u);
  EXPECT_EQ(resolve_mentioned_path("src/mainn.rs", root()), "src/main.rs");

  touch(eight / "d9" / "deeper.rs");
  EXPECT_EQ(list_project_files_for_mentions(root()), std::nullopt);
  EXPECT_EQ(resolve_mentioned_path("src/mainn.rs", root()), std::nullopt);

  EXPECT_EQ(list_project_files_for_mentions(root() / "src" / "main.rs"), std::nullopt);
  EXPECT_EQ(list_project_files_for_mentions(root() / "missing"), std::nullopt);
}

TEST_F(MentionedPathTest, FourThousandFilesAndNoMore) {
  touch("src/main.rs");
  for (int i = 1; i < 4000; ++i) touch(fs::path("many") / ("f" + std::to_string(i) + ".txt"));
  EXPECT_EQ(listing().size(), 4000u);
  EXPECT_EQ(resolve_mentioned_path("src/mainn.rs", root()), "src/main.rs");
  touch("many/one-more.txt");
  EXPECT_EQ(list_project_files_for_mentions(root()), std::nullopt);
  EXPECT_EQ(resolve_mentioned_path("src/mainn.rs", root()), std::nullopt);
}

TEST_F(MentionedPathTest, NamesAreListedAsText) {
  touch(fs::path("sub") / std::string("bad\xff" "name.txt"));
  touch(fs::path("sub") / "back\\slash.txt");
  EXPECT_EQ(listing(), (std::vector<std::string>{"sub/back/slash.txt", "sub/bad\uFFFDname.txt"}));
}

}  // namespace
}  // namespace zelt::ingress
