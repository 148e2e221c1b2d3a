// The listing of a skill folder's other files on real folders and links.
#include "ai/skills/files/skill_extra_files.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "base/testing/file_text.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::skills {
namespace {

class SkillExtraFilesTest : public ::testing::Test {
 protected:
  std::filesystem::path skill() const { return dir_.path() / "demo"; }
  void put(const std::string& relative) const { zelt::testing::write_file(skill() / relative, "x\n"); }
  std::vector<std::string> listed() const {
    return list_skill_files(skill());
  }
  zelt::testing::ScopedTempDir dir_;
};

TEST_F(SkillExtraFilesTest, KeepsFilesAndGitkeepAndSkipsDotNamesAndSkillFiles) {
  for (const char* file : {"SKILL.md", "scripts/run.sh", "scripts/skill.md", "scripts/Skill.MD", "assets/.gitkeep",
                           ".env", ".git/config", "scripts/.hidden", "a/b/c/d/four.txt", "a/b/c/d/e/five.txt"})
    put(file);
  EXPECT_EQ(listed(), (std::vector<std::string>{"a/b/c/d/four.txt", "assets/.gitkeep", "scripts/run.sh"}));
}

TEST_F(SkillExtraFilesTest, FollowsLinksToFoldersButTheDepthCapEndsALoop) {
  put("run.sh");
  zelt::testing::write_file(dir_.path() / "shared" / "data.csv", "x\n");
  std::filesystem::create_directory_symlink(dir_.path() / "shared", skill() / "data");
  std::filesystem::create_directory_symlink(skill(), skill() / "loop");
  const auto files = listed();
  EXPECT_NE(std::find(files.begin(), files.end(), "data/data.csv"), files.end());
  EXPECT_NE(std::find(files.begin(), files.end(), "loop/loop/loop/loop/run.sh"), files.end());
  EXPECT_EQ(std::find(files.begin(), files.end(), "loop/loop/loop/loop/loop/run.sh"), files.end());
  for (const auto& file : files) EXPECT_FALSE(file.starts_with("..")) << file;
}

TEST_F(SkillExtraFilesTest, AnUnreadableFolderAddsNothingAndItsSiblingsAreListed) {
  put("locked/secret.txt");
  put("open/visible.txt");
  ASSERT_EQ(::chmod((skill() / "locked").c_str(), 0), 0);
  std::error_code ec;
  const bool still_readable = std::filesystem::directory_iterator(skill() / "locked", ec) != std::filesystem::directory_iterator();
  const auto files = listed();
  ::chmod((skill() / "locked").c_str(), 0755);
  // A superuser reads every folder: the unreadable case cannot be made then.
  if (still_readable && !ec) GTEST_SKIP() << "folders stay readable for this user";
  EXPECT_EQ(files, std::vector<std::string>{"open/visible.txt"});
}

}  // namespace
}  // namespace zelt::skills
