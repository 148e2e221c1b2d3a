// The skill registry file and its skills: the required texts, the defaults, and what is written.
#include "ai/skills/skill_registry.hpp"

#include <optional>

#include <gtest/gtest.h>

#include "ai/skills/builtin/builtin_skills.hpp"
#include "ai/skills/files/skill_scan.hpp"
#include "ai/skills/skill_stats.hpp"
#include "base/file_bytes.hpp"
#include "base/testing/file_text.hpp"
#include "base/testing/record_reads.hpp"
#include "base/testing/scoped_temp_dir.hpp"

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
  // Written back: `enabled` and the empty lists always, `source_path` only when there is one.
  EXPECT_EQ(record::to_text_compact(registry_skill("r")),
            R"({"id":"r","name":"Review","description":"reviews","system_prompt":"be strict","auto_allow_tools":[],)"
            R"("recommended_agents":[],"enabled":true,"tags":[]})");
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
  ASSERT_TRUE(save_skills_json(registry));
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


// The merged catalogue over a real data folder: each test starts without registry file,
// statistics or folder skills, in a home of its own.
class SkillCatalogueTest : public ::testing::Test {
 protected:
  void SetUp() override { clear(); }
  void TearDown() override { clear(); }
  static void clear() {
    std::filesystem::remove(skill_registry_path());
    std::filesystem::remove(skill_registry_path().string() + ".corrupt.bak");
    std::filesystem::remove(skill_stats_path());
    std::filesystem::remove_all(global_skills_dir());
  }
  static void folder_skill(const std::string& id) {
    zelt::testing::write_file(global_skills_dir() / id / "SKILL.md",
                              "---\nname: " + id + "\ndescription: from the folder\n---\nbody\n");
  }
  static std::vector<std::string> catalogue_ids(const SkillRegistry& registry) {
    std::vector<std::string> ids;
    for (const Skill* s : enabled_skills(registry)) ids.push_back(s->id);
    return ids;
  }
  static std::vector<std::string> builtin_ids() {
    std::vector<std::string> ids;
    for (const Skill& s : builtin_skill_prompts()) ids.push_back(s.id);
    return ids;
  }

  zelt::testing::ScopedTempDir home_;
  zelt::testing::ScopedEnv home_env_{"HOME", home_.path().string()};
};

TEST_F(SkillCatalogueTest, WithoutAFileTheFolderSkillsComeBeforeTheBuiltins) {
  folder_skill("zz-notes");
  std::vector<std::string> expected = {"zz-notes"};
  for (auto& id : builtin_ids()) expected.push_back(id);
  const SkillRegistry registry = load_skills_json(std::nullopt);
  EXPECT_EQ(catalogue_ids(registry), expected);
  EXPECT_EQ(enabled_skills_cloned(registry).size(), 23u);
}

TEST_F(SkillCatalogueTest, TheFileSwitchesSkillsOffAndLosesCustomsThatReuseABuiltinId) {
  const struct {
    const char* file;
    bool explain_listed;
    std::size_t customs;
  } cases[] = {
      {R"({"disabled_builtin_ids": ["explain"]})", true, 0},
      {R"({"customs": [], "disabled_builtin_ids": ["explain"]})", false, 0},
      {R"({"customs": [{"id": "code-review", "name": "n", "description": "d", "system_prompt": "p"},
                       {"id": "mine", "name": "n", "description": "d", "system_prompt": "p"}]})",
       true, 1},
      {"not json", true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    zelt::testing::write_file(skill_registry_path(), c.file);
    const SkillRegistry registry = load_skills_json(std::nullopt);
    const auto ids = catalogue_ids(registry);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "explain"), c.explain_listed ? 1 : 0);
    ASSERT_NE(find_skill_by_id(registry, "explain"), nullptr);
    EXPECT_EQ(registry.customs.size(), c.customs);
    EXPECT_EQ(find_skill_by_id(registry, "code-review")->name, "代码审查");
  }
  // The unreadable file was kept aside before any save could replace it.
  EXPECT_EQ(zelt::testing::read_file(skill_registry_path().string() + ".corrupt.bak"), "not json");
}

TEST_F(SkillCatalogueTest, PrecedenceSwitchingAndArchivingFollowTheSources) {
  folder_skill("explain");
  folder_skill("mine");
  SkillRegistry registry = load_skills_json(std::nullopt);
  Skill mine = registry_skill("mine");
  upsert_custom_skill(registry, mine);
  upsert_custom_skill(registry, registry_skill("code-review"));
  mine.name = "Replaced";
  upsert_custom_skill(registry, mine);
  ASSERT_EQ(registry.customs.size(), 2u);
  EXPECT_EQ(registry.customs[0].name, "Replaced");
  // An enabled folder skill wins over a custom of its id, a custom over a built-in.
  EXPECT_EQ(find_skill_by_id(registry, "mine")->description, "from the folder");
  auto listed = enabled_skills(registry);
  EXPECT_EQ(listed[0]->id, "explain");
  EXPECT_EQ(listed[0]->description, "from the folder");
  EXPECT_EQ(listed[2]->id, "code-review");
  EXPECT_EQ(listed[2]->name, "Review");
  // A switched-off folder skill gives way to the built-in, yet is still the one found.
  EXPECT_TRUE(set_skill_enabled(registry, "explain", false, SkillSource::NotBuiltin));
  EXPECT_EQ(registry.disabled_filesystem_ids, std::vector<std::string>{"explain"});
  for (const Skill* s : enabled_skills(registry))
    if (s->id == "explain") {
      EXPECT_FALSE(s->source_path);
    }
  EXPECT_TRUE(find_skill_by_id(registry, "explain")->source_path);
  // Built-in switching: listed once however often, every copy removed on enabling.
  EXPECT_FALSE(set_skill_enabled(registry, "simplify", false, SkillSource::NotBuiltin));
  EXPECT_FALSE(set_skill_enabled(registry, "nothing", false, SkillSource::Builtin));
  EXPECT_TRUE(set_skill_enabled(registry, "simplify", false, SkillSource::Builtin));
  EXPECT_TRUE(set_skill_enabled(registry, "simplify", false, SkillSource::Builtin));
  EXPECT_EQ(registry.disabled_builtin_ids, std::vector<std::string>{"simplify"});
  registry.disabled_builtin_ids.push_back("simplify");
  EXPECT_TRUE(set_skill_enabled(registry, "simplify", true, SkillSource::Builtin));
  EXPECT_TRUE(registry.disabled_builtin_ids.empty());
  // An archived skill keeps its id's claim: neither it nor the custom behind it is listed.
  ASSERT_TRUE(save_skill_stats(SkillStatsStore{{{"mine", SkillStats{1, 1, false, true}}}}));
  const auto ids = catalogue_ids(registry);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), "mine"), 0);
  EXPECT_EQ(non_builtin_skill_ids(registry), (std::vector<std::string>{"explain", "mine", "code-review"}));
}

TEST_F(SkillCatalogueTest, DisablingInOneRegistryLeavesTheNextBuiltinsEnabled) {
  SkillRegistry registry = load_skills_json(std::nullopt);
  ASSERT_TRUE(set_skill_enabled(registry, "explain", false, SkillSource::Builtin));
  for (const Skill& s : builtin_skill_prompts()) EXPECT_TRUE(s.enabled) << s.id;
  ASSERT_TRUE(save_skills_json(registry));
  const SkillRegistry again = load_skills_json(std::nullopt);
  EXPECT_FALSE(find_skill_by_id(again, "explain")->enabled);
}

}  // namespace
}  // namespace zelt::skills
