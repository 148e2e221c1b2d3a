// The skill sections of the system prompt and the skill texts, over a registry built in memory
// (statistics from the binary's temporary data folder).
#include "ai/skills/prompt/skill_prompt.hpp"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "ai/skills/builtin/builtin_skills.hpp"
#include "ai/skills/files/skill_scan.hpp"
#include "ai/skills/skill_stats.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::skills {
namespace {

using config::PromptLanguage;
using config::SkillsCatalogMode;

Skill prompt_test_skill(std::string id, std::string name, std::vector<std::string> tools = {}) {
  Skill s;
  s.id = std::move(id);
  s.name = std::move(name);
  s.description = "does " + s.id;
  s.system_prompt = "instructions of " + s.id;
  s.auto_allow_tools = std::move(tools);
  return s;
}

class SkillPromptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::remove(skill_stats_path());
    registry_.customs = {prompt_test_skill("alpha", "Alpha", {"read_file"}),
                         prompt_test_skill("beta", "Beta", {"read_file", "git_log"})};
    Skill folder = prompt_test_skill("gamma", "gamma");
    folder.source_path = "/skills/gamma/SKILL.md";
    registry_.filesystem = {folder};
  }
  void TearDown() override { std::filesystem::remove(skill_stats_path()); }
  SkillCatalogueOptions options(SkillsCatalogMode mode, PromptLanguage language = PromptLanguage::Zh) const {
    SkillCatalogueOptions o;
    o.mode = mode;
    o.language = language;
    return o;
  }

  SkillRegistry registry_;
  zelt::testing::ScopedTempDir home_;
  zelt::testing::ScopedEnv home_env_{"HOME", home_.path().string()};
};

TEST_F(SkillPromptTest, CatalogueSectionsInEveryMode) {
  ASSERT_TRUE(save_skill_stats(SkillStatsStore{{{"alpha", SkillStats{3, skill_stats_now_secs(), true, false}}}}));
  const std::string zh_head =
      "# 可用技能（渐进披露，全局共享）\n用 `list_skills` 查看完整列表；用 `load_skill` 装载全文；用 `unload_skill` 卸载；用 "
      "`install_skill` 从 URL/GitHub 安装（安装前自动安全审查）；`uninstall_skill` 从全局目录删除。需要使用时再 `load_skill`。\n";
  const std::string roots = "\n- `" + (home_.path() / ".agents/skills").string() + "`\n- `" + global_skills_dir().string() + "`";
  auto allow = [](std::vector<std::string> ids) { return std::optional<std::vector<std::string>>(std::move(ids)); };
  const struct {
    const char* name;
    SkillsCatalogMode mode;
    PromptLanguage language;
    std::optional<std::vector<std::string>> skills_allow;
    std::string section;
  } cases[] = {
      {"full", SkillsCatalogMode::Full, PromptLanguage::Zh, std::nullopt,
       zh_head + "\n- **gamma** (`gamma`): does gamma\n  路径: `/skills/gamma/SKILL.md`" +
           "\n- **Alpha** (`alpha`): does alpha · 📌 · 使用 3 次\n  来源: custom（load_skill 加载全文）" +
           "\n- **Beta** (`beta`): does beta\n  来源: custom（load_skill 加载全文）"},
      {"full english, allowed", SkillsCatalogMode::Full, PromptLanguage::En, allow({"beta"}),
       "# Available skills (progressive disclosure, global)\nUse `list_skills` for the full list; `load_skill` to load "
       "the full text; `unload_skill` to unload;`install_skill` to install from URL/GitHub (auto security review "
       "first); `uninstall_skill` to delete from the global dir. Call `load_skill` only when you need the skill.\n"
       "\n- **Beta** (`beta`): does beta\n  Source: custom (load_skill for full text)"},
      {"summary", SkillsCatalogMode::Summary, PromptLanguage::Zh, std::nullopt,
       zh_head + "\n- **gamma** (`gamma`)\n- **Alpha** (`alpha`)\n- **Beta** (`beta`)"},
      {"empty allow-list", SkillsCatalogMode::Summary, PromptLanguage::Zh, allow({}), ""},
      {"root only with ids", SkillsCatalogMode::RootOnly, PromptLanguage::Zh, allow({"x"}),
       "# 可用技能（只给目录）\n\n技能根目录：\n" + roots + "\n\n用 `list_skills` 查看技能列表；需要时用 `load_skill` 装载全文。"},
      {"root only, empty allow-list", SkillsCatalogMode::RootOnly, PromptLanguage::En, allow({}), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SkillCatalogueOptions o = options(c.mode, c.language);
    o.skills_allow = c.skills_allow;
    EXPECT_EQ(skill_catalogue_prompt(registry_, o), c.section);
  }
  // Nothing enabled: no section in any mode, and no separator in the prompt either.
  SkillRegistry none;
  for (auto mode : {SkillsCatalogMode::Full, SkillsCatalogMode::Summary, SkillsCatalogMode::RootOnly})
    EXPECT_EQ(skill_prompt_sections("base", {}, none, true, options(mode)).prompt, "base");
  // A built-in names its source word.
  none.builtins = builtin_skill_prompts();
  EXPECT_NE(skill_catalogue_prompt(none, options(SkillsCatalogMode::Full)).find("来源: builtin（load_skill 加载全文）"),
            std::string::npos);
}

TEST_F(SkillPromptTest, ActiveSkillsJoinThePromptWithTheirTools) {
  const std::vector<ActiveSkill> active = {{"alpha", {}, false}, {"gone", {}, false}, {"beta", {{"lang", "C++"}}, true}};
  const auto sections = skill_prompt_sections("base", active, registry_, false, options(SkillsCatalogMode::Full));
  EXPECT_EQ(sections.prompt,
            "base\n\n---\n\n# 当前激活的技能指令\n\n## 激活技能：Alpha\n\ninstructions of alpha\n\n---\n\n"
            "## 激活技能：Beta\n\ninstructions of beta\n\n参数：\n- lang: C++\n");
  EXPECT_EQ(sections.auto_allowed_tools, (std::vector<std::string>{"read_file", "read_file", "git_log"}));
  const std::vector<ActiveSkill> missing = {{"gone", {}, false}};
  const auto unchanged = active_skills_section("base", missing, registry_, PromptLanguage::En);
  EXPECT_EQ(unchanged.prompt, "base");
  EXPECT_TRUE(unchanged.auto_allowed_tools.empty());
  const std::vector<ActiveSkill> one = {{"alpha", {}, false}};
  EXPECT_EQ(active_skills_section("p", one, registry_, PromptLanguage::En).prompt,
            "p\n\n---\n\n# Active skill instructions\n\n## Active skill：Alpha\n\ninstructions of alpha");
}

TEST_F(SkillPromptTest, WorkspaceSkillsNeverSkipTheQuestion) {
  zelt::testing::ScopedTempDir workspace;
  Skill cloned = prompt_test_skill("cloned", "cloned", {"run_shell_command"});
  cloned.source_path = (workspace / ".zelt-agent/skills/cloned/SKILL.md").string();
  registry_.filesystem.push_back(cloned);
  SkillCatalogueOptions o = options(SkillsCatalogMode::Full);
  o.workspace_root = workspace.path();
  const std::vector<ActiveSkill> active = {{"cloned", {}, false}, {"alpha", {}, false}};
  const auto sections = skill_prompt_sections("base", active, registry_, false, o);
  EXPECT_NE(sections.prompt.find("instructions of cloned"), std::string::npos);
  EXPECT_EQ(sections.auto_allowed_tools, std::vector<std::string>{"read_file"});
}

TEST_F(SkillPromptTest, HeaderAndListTexts) {
  EXPECT_EQ(skill_header_text(registry_.customs[0], PromptLanguage::Zh), "# 技能 Alpha (`alpha`)\n\ninstructions of alpha");
  EXPECT_EQ(skill_header_text(registry_.filesystem[0], PromptLanguage::En),
            "# Skill gamma (`gamma`)\n\ninstructions of gamma\n\nPath: `/skills/gamma/SKILL.md`. Files under "
            "`scripts/`, `references/`, `assets/` in the same dir can be read with read_file on demand.");
  // A folder skill's header names the files of its scripts/, references/ and assets/ folders.
  zelt::testing::ScopedTempDir folder;
  std::filesystem::create_directories(folder / "scripts");
  std::filesystem::create_directories(folder / "assets");
  for (const char* file : {"SKILL.md", "scripts/run.sh", "assets/logo.png", "notes.txt"}) std::ofstream(folder / file) << "x";
  Skill on_disk = registry_.filesystem[0];
  on_disk.source_path = (folder / "SKILL.md").string();
  EXPECT_TRUE(skill_header_text(on_disk, PromptLanguage::Zh).ends_with("\n可读文件: `assets/logo.png`, `scripts/run.sh`"));
  registry_.customs[1].recommended_agents = {"developer", "assistant"};
  const std::vector<std::string> loaded = {"beta", "old"};
  const std::string global = global_skills_dir().string();
  EXPECT_EQ(skill_list_text(registry_, loaded, PromptLanguage::Zh),
            "# 技能列表（全局，所有 Agent 可用）\n全局安装目录: `" + global +
                "`\n\n- **gamma** (`gamma`): does gamma\n- **Alpha** (`alpha`): does alpha\n"
                "- **Beta** (`beta`) **[已装载]**: does beta\n  推荐 Agent: developer, assistant\n\n已装载: `beta`, `old`");
  EXPECT_EQ(skill_list_text(SkillRegistry{}, {}, PromptLanguage::En),
            "No skills available. Use `install_skill` to install from URL/GitHub into the global dir " + global +
                " (shared by all agents); `uninstall_skill` deletes global installs. Call `load_skill` only when you "
                "need the skill.");
}

TEST_F(SkillPromptTest, TheAllowListAndItsBypasses) {
  config::AgentCapability limited;
  limited.skills_allow = std::vector<std::string>{"alpha"};
  const config::AgentCapability open;
  const std::string refusal =
      "当前 Agent `coder` 的技能白名单不允许加载 `beta`。请 switch_agent、请用户在消息中明确点名该技能，或使用 `/skill beta` 手动加载。";
  const struct {
    const char* skill;
    const config::AgentCapability* capability;
    SkillAllowBypass bypass;
    std::optional<std::string> message;
  } cases[] = {
      {"beta", &limited, {}, refusal}, {"alpha", &limited, {}, std::nullopt}, {"beta", &limited, {true, false}, std::nullopt},
      {"beta", &limited, {false, true}, std::nullopt}, {"beta", &open, {}, std::nullopt}, {"beta", nullptr, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.skill);
    EXPECT_EQ(skill_allowlist_block_message(c.skill, "coder", c.capability, c.bypass, PromptLanguage::Zh), c.message);
  }
  EXPECT_EQ(*skill_allowlist_block_message("beta", "coder", &limited, {}, PromptLanguage::En),
            "Agent `coder` skill allowlist blocks loading `beta`. switch_agent, have the user name the skill "
            "explicitly, or load manually with `/skill beta`.");
}

TEST_F(SkillPromptTest, WhenAMessageNamesASkill) {
  registry_.customs.push_back(prompt_test_skill("code-review", "代码审查"));
  const struct {
    const char* message;
    const char* skill;
    bool named;
  } cases[] = {
      {"请做code-review谢谢", "code-review", true},   {"please Code-Review this", "code-review", true},
      {"use code-reviewer", "code-review", false},   {"mycode-review", "code-review", false},
      {"`mycode-review`", "code-review", false},      {"try `code-review` now", "code-review", true},
      {"/skill mycode-review", "code-review", true},  {"加载技能 xcode-reviewx", "code-review", true},
      {"代码审查", "code-review", true},              {"帮我代码审查", "code-review", false},
      {"用`代码审查`", "code-review", true},          {"   ", "alpha", false},
      {"load the skill alphabet", "alpha", true},     {"alphabet", "alpha", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(user_named_skill(c.message, c.skill, registry_), c.named);
  }
  EXPECT_FALSE(text_mentions_token("anything", ""));
  EXPECT_TRUE(text_mentions_token("a_b", "a_b"));
  EXPECT_FALSE(text_mentions_token("a_b", "a"));
}

TEST_F(SkillPromptTest, RankingAndTheAutomaticActivation) {
  SkillRegistry registry;
  registry.builtins = builtin_skill_prompts();
  // Only the starting score: the two smallest ids recommended for the agent (or for everyone).
  EXPECT_EQ(rank_skills_for_message(registry, "hello", "assistant", 2), (std::vector<std::string>{"ab-copy", "copywriting"}));
  EXPECT_EQ(rank_skills_for_message(registry, "hello", "nobody", 5), std::vector<std::string>{"deep-research"});
  // The activation takes only what the message matched.
  EXPECT_TRUE(matched_skills_for_message(registry, "hello", "assistant").empty());
  EXPECT_EQ(matched_skills_for_message(registry, "请审查这段代码", "developer"),
            (std::vector<std::string>{"code-review", "security-review", "simplify"}));
  EXPECT_EQ(rank_skills_for_message(registry, "Caddy 502", "nobody", 1), std::vector<std::string>{"home-llm-deploy"});
}

// Latin-script words match as whole words, in the message and in the description alike; CJK words
// match anywhere. A custom skill whose description holds "research" and whose tags are "量化" and
// "stats", no recommended agents.
TEST_F(SkillPromptTest, LatinWordsMatchWholeCjkAnywhere) {
  SkillRegistry registry;
  Skill skill = prompt_test_skill("quant", "Quant");
  skill.description = "return series metrics (paper/research only)";
  skill.tags = {"量化", "stats"};
  registry.customs = {skill};
  const struct {
    const char* message;
    bool matched;
  } cases[] = {
      {"search the web for news", false},          // "search" only inside the description's "research"
      {"do some research on it", false},           // neither a tag nor the id nor a shared word
      {"(search, write, send_email, etc.)", false},
      {"show me the stats", true},                  // the tag as a word
      {"show me the statistics", false},            // the tag inside a longer word
      {"show the stats-sheet", false},              // "-" joins a word
      {"run quant now", true},                      // the id as a word
      {"run quantum now", false},
      {"帮我做量化分析", true},                     // CJK anywhere
      {"量化", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(!matched_skills_for_message(registry, c.message, "assistant").empty(), c.matched);
  }
  // A shared word counts when both the message and the description hold it as a word.
  registry.customs[0].description = "search and research";
  EXPECT_EQ(matched_skills_for_message(registry, "web search please", "assistant"), std::vector<std::string>{"quant"});
}

}  // namespace
}  // namespace zelt::skills
