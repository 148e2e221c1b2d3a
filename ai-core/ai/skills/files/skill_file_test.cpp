// The strict skill-folder reader: its fixed messages, the front matter and body split, and the
// conversion into a skill.
#include "ai/skills/files/skill_file.hpp"

#include <gtest/gtest.h>

#include "base/testing/file_text.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::skills {
namespace {

TEST(SkillFileReader, RefusesEachBrokenRuleWithItsMessage) {
  zelt::testing::ScopedTempDir dir;
  const std::string folder = (dir / "my-skill").string();
  const struct {
    const char* text;  // nullptr: no SKILL.md
    std::string message;
  } cases[] = {
      {nullptr, "SKILL.md not found in '" + folder + "'"},
      {"name: my-skill\n", "SKILL.md must start with '---' (YAML frontmatter delimiter)"},
      {"---\nname: my-skill\ndescription: d\n--- \n", "frontmatter must end with '---' on its own line"},
      {"---\nname: [my-skill\n---\n", "invalid YAML in frontmatter: "},
      {"---\nname: 5\ndescription: d\n---\n", "invalid YAML in frontmatter: name: invalid type: integer `5`"},
      {"---\ndescription: d\n---\n", "missing required field 'name' in frontmatter"},
      {"---\nname: my-skill\n---\n", "missing required field 'description' in frontmatter"},
      {"---\nname: ''\ndescription: d\n---\n", "invalid name: skill name cannot be empty"},
      {"---\nname: -my\ndescription: d\n---\n", "invalid name: skill name cannot start with a hyphen"},
      {"---\nname: my-\ndescription: d\n---\n", "invalid name: skill name cannot end with a hyphen"},
      {"---\nname: my--skill\ndescription: d\n---\n",
       "invalid name: consecutive hyphens at position 3; use single hyphens only"},
      {"---\nname: my_skill\ndescription: d\n---\n",
       "invalid name: invalid character '_' at position 2; only lowercase alphanumeric and hyphens allowed"},
      {"---\nname: 技能x\ndescription: d\n---\n",
       "invalid name: invalid character '技' at position 0; only lowercase alphanumeric and hyphens allowed"},
      {"---\nname: my-skill\ndescription: '  '\n---\n",
       "invalid description: skill description cannot be empty or whitespace-only"},
      {"---\nname: my-skill\ndescription: d\ncompatibility: ''\n---\n",
       "invalid compatibility: compatibility string cannot be empty"},
      {"---\nname: other\ndescription: d\n---\n",
       "skill name 'other' must match directory name 'my-skill' (per s" "pecification)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    if (c.text) zelt::testing::write_file(dir / "my-skill" / "SKILL.md", c.text);
    auto read = load_skill_folder(folder);
    ASSERT_FALSE(read);
    EXPECT_TRUE(read.error().message.starts_with(c.message)) << read.error().message;
  }
  EXPECT_EQ(load_skill_folder(dir / "absent").error().message, "skill directory not found: '" + (dir / "absent").string() + "'");
  zelt::testing::write_file(dir / "my-skill" / "SKILL.md",
                            "---\nname: my-skill\ndescription: d\ncompatibility: " + std::string(501, 'c') + "\n---\n");
  EXPECT_EQ(load_skill_folder(folder).error().message,
            "invalid compatibility: compatibility string is 501 characters; maximum is 500");
}

TEST(SkillFileReader, SplitsFrontMatterAndBodyAndConvertsToASkill) {
  zelt::testing::ScopedTempDir dir;
  const struct {
    const char* text;
    const char* body;
  } cases[] = {
      {"---\nname: notes\ndescription: d\n---\n# Body\n", "# Body\n"},
      {"---\r\n\r\nname: notes\r\ndescription: d\r\n---\r\n\n# Body", "# Body"},
      {"---\nname: notes\ndescription: d\n---", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    zelt::testing::write_file(dir / "notes" / "SKILL.md", c.text);
    auto read = load_skill_folder(dir / "notes");
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read->body, c.body);
  }
  zelt::testing::write_file(dir / "notes" / "SKILL.md",
                            "---\nname: notes\ndescription: Writes notes\nlicense: MIT\nmetadata:\n  owner: me\n"
                            "allowed-tools: \"Read  Edit Write(x) Shell Grep Glob(*.md) Task\"\nextra: 1\n---\nDo it.\n");
  auto read = load_skill_folder(dir / "notes");
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->license, "MIT");
  EXPECT_EQ(read->metadata, (std::map<std::string, std::string>{{"owner", "me"}}));
  const Skill skill = skill_from_skill_file(*read);
  Skill expected;
  expected.id = expected.name = "notes";
  expected.description = "Writes notes";
  expected.system_prompt = "Do it.\n";
  expected.auto_allow_tools = {"read_file", "write_file", "write_file", "run_shell_command", "search_in_files",
                               "search_files", "Task"};
  expected.tags = {"filesystem"};
  expected.source_path = (dir / "notes" / "SKILL.md").string();
  EXPECT_EQ(skill, expected);
}

TEST(SkillFileReader, NormalizesToolNamesExactly) {
  const struct {
    const char* entry;
    const char* tool;
  } cases[] = {{"Read", "read_file"},       {"read_file", "read_file"},   {" Bash(git status) ", "run_shell_command"},
               {"Edit", "write_file"},      {"Glob", "search_files"},     {"Grep", "search_in_files"},
               {"read", "read"},            {"mcp_call", "mcp_call"},     {"Shell", "run_shell_command"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    EXPECT_EQ(normalize_allowed_tool(c.entry), c.tool);
  }
}

}  // namespace
}  // namespace zelt::skills
