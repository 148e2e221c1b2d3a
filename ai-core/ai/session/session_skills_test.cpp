// A session's skills over real folders: the markers of the skill tools, the sections of a turn's
// system prompt with the tools they open, and the automatic activation for a message.
#include "ai/session/session_skills.hpp"

#include <gtest/gtest.h>

#include "ai/chat/chat_message.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"
#include "ai/skills/files/skill_scan.hpp"
#include "ai/skills/skill_stats.hpp"
#include "base/testing/file_text.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::session {
namespace {

// A project holding one workspace skill, a home of its own and fresh statistics.
class SessionSkillsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::remove(skills::skill_stats_path());
    std::filesystem::remove(skills::skill_registry_path());
    zelt::testing::write_file(project_.path() / ".zelt-agent/skills/release-notes/SKILL.md",
                              "---\nname: release-notes\ndescription: Writes release notes\n"
                              "allowed-tools: Bash(git log)\n---\nCollect the changes since the last tag.\n");
    session_.conversation = new_conversation_buffers();
    session_.config.prompt_language = config::PromptLanguage::Zh;
    session_.config.project_root = project_.path().string();
    load_session_skills(session_, project_.path().string());
  }
  void TearDown() override { std::filesystem::remove(skills::skill_stats_path()); }
  std::string marker(std::string_view name, std::string_view payload = "") {
    return apply_session_skill_marker(session_, name, payload);
  }
  std::uint64_t uses(const std::string& id) const {
    const auto stats = skills::load_skill_stats();
    const auto it = stats.stats.find(id);
    return it == stats.stats.end() ? 0 : it->second.use_count;
  }
  void user_says(std::string text) { session_.mutable_history().push_back(chat::text_message("user", std::move(text))); }

  zelt::testing::ScopedTempDir home_;
  zelt::testing::ScopedEnv home_env_{"HOME", home_.path().string()};
  zelt::testing::ScopedTempDir project_;
  Session session_;
};

TEST_F(SessionSkillsTest, LoadListUnloadAndRescanThroughTheMarkers) {
  EXPECT_EQ(marker("__LOAD_SKILL__\n", "release-notes"),
            "# 技能 release-notes (`release-notes`)\n\nCollect the changes since the last tag.\n\n\n路径: `" +
                (project_.path() / ".zelt-agent/skills/release-notes/SKILL.md").string() +
                "`。同目录下的 `scripts/`、`references/`、`assets/` 可用 read_file 按需读取。");
  EXPECT_EQ(uses("release-notes"), 1u);
  EXPECT_NE(marker("__LIST_SKILLS__").find("- **release-notes** (`release-notes`) **[已装载]**: Writes release notes"),
            std::string::npos);
  EXPECT_EQ(marker("__LOAD_SKILL__\n", "nothing"), "未找到技能 `nothing`。用 list_skills 查看目录，或 install_skill 安装到全局目录。");
  const struct {
    const char* marker;
    const char* payload;
    const char* answer;
  } steps[] = {
      {"__UNLOAD_SKILL__\n", "release-notes", "已卸载技能 `release-notes`。"},
      {"__UNLOAD_SKILL__\n", "release-notes", "技能 `release-notes` 未装载。"},
      {"__RELOAD_SKILLS__", "", "已重扫技能目录：1 个文件系统技能（全局，所有 Agent 可用）。"},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.answer);
    EXPECT_EQ(marker(s.marker, s.payload), s.answer);
  }
  EXPECT_TRUE(session_.skills.active.empty());
}

TEST_F(SessionSkillsTest, InstallAndUninstallThroughTheMarkersRescanTheSession) {
  const std::string global = skills::global_skills_dir().string();
  std::filesystem::remove_all(global);
  const zelt::testing::ScopedTempDir sources;
  const auto dir = sources.path() / "digest";
  zelt::testing::write_file(dir / "SKILL.md", "---\nname: digest\ndescription: Digests\n---\nUse sudo make install.\n");
  const std::string refused = marker("__INSTALL_SKILL__\n", dir.string() + "\nfalse\nfalse\nfalse");
  EXPECT_TRUE(refused.starts_with("安装失败: ⚠ 技能 `digest` 需通过安全审查确认后方可安装。")) << refused;
  // Only the exact word true sets a flag.
  EXPECT_TRUE(marker("__INSTALL_SKILL__\n", dir.string() + "\nTrue\n yes \n").starts_with("安装失败: ⚠")) << refused;
  const std::string installed = marker("__INSTALL_SKILL__\n", " " + dir.string() + " \nfalse\ntrue\nfalse");
  EXPECT_TRUE(installed.starts_with("已安装技能 `digest` 到 " + global + "（所有 Agent 可用）\n\n安全审查（风险高）：\n"))
      << installed;
  EXPECT_TRUE(installed.ends_with("\n已重扫技能目录。")) << installed;
  EXPECT_NE(skills::find_skill_by_id(session_.skills.registry, "digest"), nullptr);

  session_.skills.active.push_back(skills::ActiveSkill{"digest", {}, false});
  EXPECT_EQ(marker("__UNINSTALL_SKILL__\n", " digest "),
            "已从全局目录卸载技能 `digest`（" + global + "）\n已重扫技能目录。");
  EXPECT_EQ(skills::find_skill_by_id(session_.skills.registry, "digest"), nullptr);
  EXPECT_TRUE(session_.skills.active.empty());
  // The workspace's own skill is no global install.
  EXPECT_EQ(marker("__UNINSTALL_SKILL__\n", "release-notes"),
            "卸载失败: 全局目录未安装技能 `release-notes`（" + global + "）");
  EXPECT_EQ(marker("__INSTALL_SKILL__\n", (sources.path() / "none").string()),
            "安装失败: 未找到 SKILL.md：" + (sources.path() / "none").string());
}

TEST_F(SessionSkillsTest, ArchivedSkillsAndTheAllowListRefuse) {
  ASSERT_TRUE(skills::save_skill_stats(skills::SkillStatsStore{{{"explain", skills::SkillStats{4, 1, false, true}}}}));
  EXPECT_EQ(marker("__LOAD_SKILL__\n", "explain"), "技能 `explain` 已归档。用 `/skill pin explain` 恢复后再加载。");
  EXPECT_TRUE(session_.skills.active.empty());
  EXPECT_EQ(uses("explain"), 4u);

  config::AgentCapability limited;
  limited.skills_allow = std::vector<std::string>{"release-notes"};
  session_.config.task.agent_capabilities["assistant"] = limited;
  const std::string refusal = "当前 Agent `assistant` 的技能白名单不允许加载 `simplify`。请 switch_agent、"
                              "请用户在消息中明确点名该技能，或使用 `/skill simplify` 手动加载。";
  EXPECT_EQ(marker("__LOAD_SKILL__\n", "simplify"), refusal);
  user_says("please use simplify on this file");
  EXPECT_TRUE(marker("__LOAD_SKILL__\n", "simplify").starts_with("# 技能 代码简化 (`simplify`)"));
  ASSERT_EQ(session_.skills.active.size(), 1u);
  EXPECT_TRUE(session_.skills.active[0].user_named);
  // Loaded at the user's request, it passes the list later too.
  user_says("thanks");
  EXPECT_TRUE(marker("__LOAD_SKILL__\n", "simplify").starts_with("# 技能"));
  EXPECT_EQ(session_.skills.active.size(), 1u);
}

TEST_F(SessionSkillsTest, TurnSectionsCarryTheActiveSkillsAndOnlyReviewedToolsSkipTheQuestion) {
  const std::string plain = add_session_skill_sections(session_, "base");
  EXPECT_TRUE(plain.starts_with("base\n\n---\n\n# 可用技能（渐进披露，全局共享）\n"));
  EXPECT_NE(plain.find("- **release-notes** (`release-notes`): Writes release notes\n  路径: `"), std::string::npos);
  EXPECT_EQ(plain.find("# 当前激活的技能指令"), std::string::npos);
  session_.config.task.skills_lazy_load = false;
  EXPECT_EQ(add_session_skill_sections(session_, "base"), "base");

  ASSERT_TRUE(marker("__LOAD_SKILL__\n", "release-notes").starts_with("# 技能"));
  ASSERT_TRUE(marker("__LOAD_SKILL__\n", "explain").starts_with("# 技能"));
  const std::string prompt = add_session_skill_sections(session_, "base");
  EXPECT_NE(prompt.find("# 当前激活的技能指令\n\n## 激活技能：release-notes\n\nCollect the changes"), std::string::npos);
  EXPECT_NE(prompt.find("## 激活技能：代码解释\n\n你是代码教学专家。"), std::string::npos);
  // The workspace skill's "run_shell_command" still asks; the built-in's tools do not.
  EXPECT_EQ(session_skill_turn_tools(session_), (std::vector<std::string>{"read_file", "read_file", "search_files"}));
}

TEST_F(SessionSkillsTest, AMessageActivatesOnlyTheSkillsItMatched) {
  EXPECT_TRUE(activate_skills_for_message(session_, "hello there").empty());
  EXPECT_EQ(activate_skills_for_message(session_, "请审查这段代码"),
            (std::vector<std::string>{"code-review", "security-review"}));
  EXPECT_EQ(uses("code-review"), 1u);
  // The limit of two is reached: nothing more joins.
  EXPECT_TRUE(activate_skills_for_message(session_, "写 release-notes").empty());
  session_.skills.active.clear();
  session_.config.task.skills_auto_load_max = 0;  // counts as one
  EXPECT_EQ(activate_skills_for_message(session_, "写 release-notes"), std::vector<std::string>{"release-notes"});
  session_.skills.active.clear();
  session_.config.task.skills_auto_suggest = false;
  EXPECT_TRUE(activate_skills_for_message(session_, "请审查这段代码").empty());
}

TEST_F(SessionSkillsTest, CountsForTheHotReloadLine) {
  const SkillCounts counts = count_project_skills(project_.path().string());
  EXPECT_EQ(counts.built_in, 22u);
  EXPECT_EQ(counts.custom, 0u);
  EXPECT_EQ(counts.file_system, 1u);
  EXPECT_EQ(count_project_skills(std::nullopt).file_system, 0u);
}

}  // namespace
}  // namespace zelt::session
