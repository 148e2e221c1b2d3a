#include "base/path_names.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::base {
namespace {
namespace fs = std::filesystem;

TEST(CheckedPathComponentTest, AcceptsPlainNamesAndRefusesEverythingThatEscapes) {
  const struct {
    std::string text;
    bool ok;
  } cases[] = {
      {"conv-2024_01.json", true},
      {"会话 一", true},
      {"..hidden", true},
      {"a.b.", true},
      {"", false},
      {".", false},
      {"..", false},
      {"a/b", false},
      {"../etc", false},
      {"a\\b", false},
      {std::string("a\0b", 3), false},
      {"line\nbreak", false},
      {"tab\there", false},
      {"del\x7f", false},
      {"c1\xc2\x85", false},
      {"bad\xff", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = checked_path_component(c.text);
    EXPECT_EQ(r.has_value(), c.ok);
    if (r) {
      EXPECT_EQ(*r, c.text);
    } else {
      EXPECT_FALSE(r.error().message.empty());
    }
  }
  EXPECT_EQ(child_path("/data/tasks", "t1").value(), fs::path("/data/tasks/t1"));
  EXPECT_FALSE(child_path("/data/tasks", "../t1").has_value());
}

TEST(PortableNameCharsTest, ReplacesEachOtherCharacterAndCountsCharacters) {
  const struct {
    std::string text;
    std::size_t max_chars;
    std::string name;
  } cases[] = {
      {"1.2.3-beta+build/7", std::string::npos, "1.2.3-beta_build_7"},
      {"版本1", std::string::npos, "__1"},
      {"telegram:8812", 80, "telegram_8812"},
      {"a b\\c", 80, "a_b_c"},
      {"会话abc", 3, "__a"},
      {"a\xff\xfe" "b", 80, "a__b"},
      {"", 80, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(portable_name_chars(c.text, c.max_chars), c.name);
  }
}

TEST(IsInsideRootTest, ComparesNormalisedWholeComponents) {
  const struct {
    const char* path;
    const char* root;
    bool inside;
  } cases[] = {
      {"/data/a/file", "/data/a", true},
      {"/data/a", "/data/a", true},
      {"/data/a/", "/data/a", true},
      {"/data/a", "/data/a/", true},
      {"/data/ab", "/data/a", false},
      {"/data/a/../b/file", "/data/a", false},
      {"/data/a/./x/../y", "/data/a", true},
      {"/data/a/x/../../a/y", "/data/a", true},
      {"/data", "/data/a", false},
      {"/", "/data", false},
      {"/anything", "/", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " in " + c.root);
    EXPECT_EQ(is_inside_root(c.path, c.root), c.inside);
  }
  // Relative paths are taken against the working folder.
  EXPECT_TRUE(is_inside_root("sub/file", fs::current_path()));
  EXPECT_FALSE(is_inside_root("../elsewhere", fs::current_path()));
}

TEST(IsInsideRootTest, LexicalPrefixNeverLooksAtTheWorkingFolder) {
  const struct {
    const char* path;
    const char* prefix;
    bool starts;
  } cases[] = {
      {"/data/a/file", "/data/a", true}, {"/data/ab", "/data/a", false}, {"/data/a", "/data/a", true},
      {"data/a", "/data/a", false},      {"/data/a", "data/a", false},   {"a/b", "a", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " begins with " + c.prefix);
    EXPECT_EQ(path_starts_with(c.path, c.prefix), c.starts);
  }
}

TEST(IsInsideRootTest, OnDiskCheckFollowsLinksOutOfTheRoot) {
  zelt::testing::ScopedTempDir dir;
  fs::create_directories(dir / "root" / "real");
  fs::create_directories(dir / "outside");
  fs::create_directory_symlink(dir / "outside", dir / "root" / "link");
  EXPECT_TRUE(is_inside_root(dir / "root" / "link" / "secret", dir / "root"));
  EXPECT_FALSE(is_inside_root_on_disk(dir / "root" / "link" / "secret", dir / "root"));
  EXPECT_TRUE(is_inside_root_on_disk(dir / "root" / "real" / "new-file", dir / "root"));
}

}  // namespace
}  // namespace zelt::base
