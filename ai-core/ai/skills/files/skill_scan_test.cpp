// The skill folder scan in a temporary home and data folder: lenient repairs, skipped folders with
// their warnings, the tool names, which directory wins and the order of the result.
#include "ai/skills/files/skill_scan.hpp"

#include <gtest/gtest.h>

#include "ai/skills/files/skill_file.hpp"
#include "base/testing/file_text.hpp"
#include "base/testing/scoped_temp_dir.hpp"
#include "log/log.hpp"

namespace zelt::skills {
namespace {

using zelt::testing::ScopedEnv;
using zelt::testing::ScopedTempDir;
using zelt::testing::write_file;

bool skill_scan_log_holds(std::string_view text) {
  for (const auto& line : log::read_main_log_tail(400))
    if (line.find(text) != std::string::npos) return true;
  return false;
}

// A home folder and a workspace of their own; the data directory is the binary's temporary one,
// emptied of skills per test.
class SkillScanTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::remove_all(global_skills_dir()); }
  void TearDown() override { std::filesystem::remove_all(global_skills_dir()); }

  std::filesystem::path home_skills() const { return home_.path() / ".agents" / "skills"; }
  std::filesystem::path workspace_skills() const { return workspace_.path() / ".zelt-agent" / "skills"; }
  static std::filesystem::path put(const std::filesystem::path& root, const std::string& folder, std::string_view text) {
    write_file(root / folder / "SKILL.md", text);
    return root / folder / "SKILL.md";
  }
  std::vector<Skill> scan() const { return scan_skills_dir(workspace_.path()); }
  const Skill* found(const std::vector<Skill>& skills, std::string_view id) const {
    for (const Skill& s : skills)
      if (s.id == id) return &s;
    return nullptr;
  }

  ScopedTempDir home_;
  ScopedTempDir workspace_;
  ScopedEnv home_env_{"HOME", home_.path().string()};
};

TEST_F(SkillScanTest, RepairsNameAndDescriptionLinesOnAStagedCopy) {
  const std::string long_ascii(2000, 'd');
  std::string long_chinese;
  for (int i = 0; i < 1100; ++i) long_chinese += "技";  // 3 bytes a character
  const struct {
    const char* folder;
    std::string text;
    std::string description;
    const char* strict_message;
  } cases[] = {
      {"release-notes", "---\nname: Release Notes\ndescription: writes notes\n---\nbody\n", "writes notes",
       "invalid name: invalid character 'R' at position 0; only lowercase alphanumeric and hyphens allowed"},
      {"no-description", "---\nname: no-description\n---\nbody\n", "（未提供描述：原 SKILL.md 的描述缺失或不符合规范）",
       "missing required field 'description' in frontmatter"},
      {"no-name", "---\ndescription: d\n---\nbody\n", "d", "missing required field 'name' in frontmatter"},
      {"long-ascii", "---\nname: long-ascii\ndescription: " + long_ascii + "\n---\nbody\n", std::string(1024, 'd'),
       "invalid description: skill description is 2000 characters; maximum is 1024"},
      {"long-chinese", "---\nname: long-chinese\ndescription: " + long_chinese + "\n---\nbody\n",
       long_chinese.substr(0, 1023), "invalid description: skill description is 1100 characters; maximum is 1024"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const auto file = put(home_skills(), c.folder, c.text);
    auto strict = load_skill_folder(file.parent_path());
    ASSERT_FALSE(strict);
    EXPECT_EQ(strict.error().message, c.strict_message);
  }
  const auto skills = scan();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const Skill* skill = found(skills, c.folder);
    ASSERT_NE(skill, nullptr);
    EXPECT_EQ(skill->name, c.folder);
    EXPECT_EQ(skill->description, c.description);
    EXPECT_EQ(skill->system_prompt, "body\n");
    EXPECT_EQ(skill->source_path, (home_skills() / c.folder / "SKILL.md").string());
    EXPECT_EQ(skill->tags, std::vector<std::string>{"filesystem"});
  }
  EXPECT_TRUE(skill_scan_log_holds("技能 release-notes 不完全符合规范，已按宽松模式载入（原错误: invalid name: invalid "
                                   "character 'R' at position 0"));
  // The folders themselves are never written.
  EXPECT_EQ(zelt::testing::read_file(home_skills() / "no-name" / "SKILL.md"), "---\ndescription: d\n---\nbody\n");
}

TEST_F(SkillScanTest, SkipsWhatEvenTheRepairCannotReadWithTheStrictMessage) {
  put(home_skills(), "plain", "no front matter here\n");
  std::filesystem::create_directories(home_skills() / "empty-folder");
  const std::string letters(65, 'a');
  put(home_skills(), letters, "---\nname: " + letters + "\ndescription: d\n---\n");
  write_file(home_skills() / "loose-file.md", "---\nname: loose-file\n---\n");
  EXPECT_TRUE(scan().empty());
  const struct {
    std::string message;
  } warnings[] = {
      {"跳过技能 " + (home_skills() / "plain").string() + ": SKILL.md must start with '---' (YAML frontmatter delimiter)"},
      {"跳过技能 " + (home_skills() / "empty-folder").string() + ": SKILL.md not found in '" +
       (home_skills() / "empty-folder").string() + "'"},
      {"invalid name: skill name is 65 characters; maximum is 64"},
  };
  for (const auto& w : warnings) {
    SCOPED_TRACE(w.message);
    EXPECT_TRUE(skill_scan_log_holds(w.message));
  }
}

TEST_F(SkillScanTest, ToolNamesAreMappedInOrderAndTheWorkspaceWins) {
  put(home_skills(), "shared", "---\nname: shared\ndescription: from home\nallowed-tools: Read Bash(git status) mcp_call\n---\n");
  put(global_skills_dir(), "b-global", "---\nname: b-global\ndescription: g\n---\n");
  const auto workspace_file = put(workspace_skills(), "shared", "---\nname: shared\ndescription: from workspace\n---\n");
  put(workspace_.path() / ".agents" / "skills", "a-first", "---\nname: a-first\ndescription: a\n---\n");

  auto home_only = scan_skills_dir(std::nullopt);
  ASSERT_EQ(home_only.size(), 2u);
  EXPECT_EQ(home_only[1].auto_allow_tools, (std::vector<std::string>{"read_file", "run_shell_command", "mcp_call"}));

  const auto skills = scan();
  std::vector<std::string> ids;
  for (const Skill& s : skills) ids.push_back(s.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"a-first", "b-global", "shared"}));
  EXPECT_EQ(skills[2].description, "from workspace");
  EXPECT_EQ(skills[2].source_path, workspace_file.string());
  EXPECT_TRUE(skill_from_workspace(skills[2], workspace_.path()));
  EXPECT_FALSE(skill_from_workspace(home_only[1], workspace_.path()));
  // A workspace root that does not exist counts as none.
  EXPECT_EQ(scan_skills_dir(workspace_.path() / "missing").size(), 2u);
}

TEST(SkillRoots, UserFoldersFirstThenTheExistingWorkspace) {
  ScopedTempDir home, workspace;
  ScopedEnv home_env("HOME", home.path().string());
  EXPECT_EQ(skill_roots(workspace.path()),
            (std::vector<std::filesystem::path>{home / ".agents/skills", global_skills_dir(),
                                                workspace / ".agents/skills", workspace / ".zelt-agent/skills"}));
  EXPECT_EQ(skill_roots(workspace / "gone"), (std::vector<std::filesystem::path>{home / ".agents/skills", global_skills_dir()}));
}

}  // namespace
}  // namespace zelt::skills
