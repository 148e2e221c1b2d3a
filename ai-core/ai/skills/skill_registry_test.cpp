// The skill registry file and its skills: the required texts, the defaults, and what is written.
#include "ai/skills/skill_registry.hpp"

#include <optional>

#include <gtest/gtest.h>

#include "base/file_bytes.hpp"
#include "base/testing/record_reads.hpp"

namespace zelt::skills {
namespace {

Skill registry_skill(std::string id) {
  Skill s;
  s.id = std::move(id);
  s.name = "Review";
  s.description = "reviews";
  s.system_prompt = "be strict";
  return s;
}

TEST(SkillRecord, TheFourTextsAreRequiredAndTheRestDefaults) {
  Skill off = registry_skill("r");
  off.enabled = false;
  Skill full = registry_skill("r");
  full.auto_allow_tools = {"read_file"};
  full.recommended_agents = {"coder"};
  full.enabled = false;
  full.tags = {"a", "a"};
  full.source_path = "/skills/r/SKILL.md";
  const struct {
    const char* text;
    std::optional<Skill> expected;
    const char* error;
  } cases[] = {
      {R"({"id": "r", "name": "Review", "description": "reviews", "system_prompt": "be strict"})",
       registry_skill("r"), ""},
      {R"(["r", "Review", "reviews", "be strict"])", registry_skill("r"), ""},
      {R"(["r", "Review", "reviews", "be strict", [], [], true, [], null])", registry_skill("r"), ""},
      {R"(["r", "Review", "reviews", "be strict", ["read_file"], ["coder"], false, ["a", "a"], "/skills/r/SKILL.md"])",
       full, ""},
      {R"({"id": "r", "name": "Review", "description": "reviews", "system_prompt": "be strict", "enabled": false})",
       off, ""},
      {R"(["r", "Review", "reviews"])", std::nullopt,
       "invalid length 3, expected struct Skill with 9 elements at line 1 column 26"},
      {R"({"id": "r", "name": "Review", "description": "reviews"})", std::nullopt,
       "missing field `system_prompt` at line 1 column 55"},
      {R"({"id": "r", "name": "Review", "description": "reviews", "system_prompt": "p", "enabled": null})",
       std::nullopt, "invalid type: null, expected a boolean at line 1 column 93"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    zelt::testing::expect_read_or_refusal(record::from_text<Skill>(c.text), c.expected, c.error);
  }
}

TEST(SkillRegistryRecord, CustomsAreRequiredAndTheIdListsKeepTheirOrder) {
  SkillRegistry lists;
  lists.customs = {registry_skill("a"), registry_skill("a")};
  lists.disabled_builtin_ids = {"b", "a", "b"};
  const struct {
    const char* text;
    std::optional<SkillRegistry> expected;
    const char* error;
  } cases[] = {
      {R"({"customs": []})", SkillRegistry{}, ""},
      {R"({"customs": [["a", "Review", "reviews", "be strict"], ["a", "Review", "reviews", "be strict"]],
           "disabled_builtin_ids": ["b", "a", "b"], "builtins": [1], "filesystem": 2})",
       lists, ""},
      {R"({"disabled_builtin_ids": ["x"]})", std::nullopt, "missing field `customs` at line 1 column 31"},
      {"[]", std::nullopt, "invalid length 0, expected struct SkillRegistry with 3 elements at line 1 column 2"},
      {R"({"customs": [{"id": "a"}]})", std::nullopt, "missing field `name` at line 1 column 24"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    zelt::testing::expect_read_or_refusal(skill_registry_from_json(c.text), c.expected, c.error);
  }
}

TEST(SkillRegistryFile, WritesTheStoredListsOnlyAndReadsThemBack) {
  SkillRegistry registry;
  registry.customs = {registry_skill("mine")};
  registry.disabled_filesystem_ids = {"folder-skill"};
  registry.builtins = {registry_skill("builtin")};
  registry.filesystem = {registry_skill("found")};
  ASSERT_TRUE(save_skill_registry(registry));
  const auto text = base::read_file_bytes(skill_registry_path());
  ASSERT_TRUE(text && *text);
  EXPECT_EQ(**text,
            "{\n  \"customs\": [\n    {\n      \"id\": \"mine\",\n      \"name\": \"Review\",\n"
            "      \"description\": \"reviews\",\n      \"system_prompt\": \"be strict\",\n"
            "      \"auto_allow_tools\": [],\n      \"recommended_agents\": [],\n      \"enabled\": true,\n"
            "      \"tags\": []\n    }\n  ],\n  \"disabled_builtin_ids\": [],\n"
            "  \"disabled_filesystem_ids\": [\n    \"folder-skill\"\n  ]\n}");
  auto back = skill_registry_from_json(**text);
  ASSERT_TRUE(back) << back.error().message;
  registry.builtins.clear();
  registry.filesystem.clear();
  EXPECT_EQ(*back, registry);
  Skill with_path = registry_skill("p");
  with_path.source_path = "/s/SKILL.md";
  zelt::testing::expect_round_trip(SkillRegistry{{with_path, registry_skill("q")}, {"x"}, {}, {}, {}});
}

}  // namespace
}  // namespace zelt::skills
