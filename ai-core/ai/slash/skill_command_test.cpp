// "/skill" with and without a session, on real skill folders, a real statistics file and a real
// skill registry in the test binary's data directory.
#include "ai/slash/skill_command.hpp"

#include <filesystem>
#include <memory>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ai/session/session.hpp"
#include "ai/skills/builtin/builtin_skills.hpp"
#include "ai/skills/files/skill_scan.hpp"
#include "ai/skills/skill_registry.hpp"
#include "ai/skills/skill_stats.hpp"
#include "ai/session/session_skills.hpp"
#include "ai/slash/session_free.hpp"
#include "ai/slash/slash_executor.hpp"
#include "ai/slash/slash_services.hpp"
#include "base/testing/file_text.hpp"

namespace zelt::slash {
namespace {

// An installer that only counts its calls and answers a summary.
class SkillCommandCountingInstaller : public SlashServices {
 public:
  Result<std::string> install_skill(std::string_view source, bool force, bool) override {
    ++calls;
    last_force = force;
    return std::string("installed ") + std::string(source);
  }
  int calls = 0;
  bool last_force = false;
};

class SkillCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clear();
    put("demo", "runs the demo");
    put("idle", "an idle one");
    session_.skills.registry = skills::load_skills_json(std::nullopt);
    session_.config.prompt_language = config::PromptLanguage::Zh;
  }
  void TearDown() override {
    clear();
    install_slash_services(std::make_shared<SlashServices>());
  }
  static void clear() {
    std::filesystem::remove_all(skills::global_skills_dir());
    std::filesystem::remove(skills::skill_stats_path());
    std::filesystem::remove(skills::skill_registry_path());
  }
  static void put(const std::string& id, const std::string& description) {
    zelt::testing::write_file(skills::global_skills_dir() / id / "SKILL.md",
                              "---\nname: " + id + "\ndescription: " + description + "\n---\ninstructions of " + id +
                                  "\n");
  }
  static void set_stats(const std::string& id, bool pinned, bool archived) {
    ASSERT_TRUE(skills::update_skill_stats([&](skills::SkillStatsStore& store) {
      store.stats[id].pinned = pinned;
      store.stats[id].archived = archived;
    }));
  }
  static std::uint64_t uses(const std::string& id) {
    const auto store = skills::load_skill_stats();
    const auto it = store.stats.find(id);
    return it == store.stats.end() ? 0 : it->second.use_count;
  }
  std::string run(const char* line, std::optional<std::string_view> source = std::nullopt) {
    auto command = parse_slash_command(line);
    EXPECT_TRUE(command) << line;
    return command ? run_slash_command(session_, *command, source) : std::string{};
  }
  session::Session session_;
};

TEST_F(SkillCommandTest, LoadingMarksTheSkillOnceAndCountsEachUse) {
  const std::string header = run("/skill demo");
  EXPECT_TRUE(header.starts_with("# 技能 demo (`demo`)\n\ninstructions of demo")) << header;
  EXPECT_EQ(run("/skills demo"), header);
  ASSERT_EQ(session_.skills.active.size(), 1u);
  EXPECT_EQ(session_.skills.active[0], (skills::ActiveSkill{"demo", {}, true}));
  EXPECT_EQ(uses("demo"), 2u);

  // An entry the automatic activation added is flagged by the command, not doubled.
  session_.skills.active.push_back(skills::ActiveSkill{"idle", {}, false});
  run("/skill idle");
  ASSERT_EQ(session_.skills.active.size(), 2u);
  EXPECT_TRUE(session_.skills.active[1].user_named);
}

TEST_F(SkillCommandTest, RefusedLoadsChangeNothingAndAPinnedArchivedSkillLoads) {
  set_stats("idle", false, true);
  const struct { const char* line; bool english; const char* reply; } cases[] = {
      {"/skill idle", false, "技能 `idle` 已归档。用 `/skill pin idle` 恢复后再加载。"},
      {"/skill idle", true, "Skill `idle` is archived. Run `/skill pin idle` to restore it before loading."},
      {"/skill ghost", false, "未找到技能 `ghost`。先 /skill 查看目录。"},
      {"/skill ghost", true, "Skill `ghost` not found. Run /skill to see the catalog."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.line) + (c.english ? " en" : " zh"));
    session_.config.prompt_language = c.english ? config::PromptLanguage::En : config::PromptLanguage::Zh;
    EXPECT_EQ(run(c.line), c.reply);
    // The same without a session.
    EXPECT_EQ(run_skill_command(parse_skill_command(std::string_view(c.line).substr(7)), c.english), c.reply);
  }
  EXPECT_TRUE(session_.skills.active.empty());
  EXPECT_EQ(uses("idle"), 0u);
  session_.config.prompt_language = config::PromptLanguage::Zh;

  // Pinned, the archived mark no longer holds it back, with or without a session.
  set_stats("idle", true, true);
  EXPECT_TRUE(run_skill_command(SkillLoad{"idle"}, false).starts_with("# 技能 idle (`idle`)"));
  EXPECT_EQ(uses("idle"), 1u);
  EXPECT_TRUE(run("/skill idle").starts_with("# 技能 idle (`idle`)"));
  EXPECT_EQ(uses("idle"), 2u);
}

TEST_F(SkillCommandTest, TheListAndItsEmptyTexts) {
  EXPECT_NE(run("/skill").find("`demo`"), std::string::npos) << run("/skill");
  EXPECT_NE(run_skill_command(SkillList{}, false).find("`demo`"), std::string::npos);

  // Every built-in switched off and no folder skill: nothing to list.
  clear();
  skills::SkillRegistry none;
  for (const auto& skill : skills::builtin_skill_prompts()) none.disabled_builtin_ids.push_back(skill.id);
  ASSERT_TRUE(skills::save_skills_json(none));
  session_.skills.registry = skills::load_skills_json(std::nullopt);
  EXPECT_EQ(run("/skill"), "当前没有可用技能。可在 `.zelt-agent/skills/<name>/SKILL.md` 或 `~/.agents/skills/` 添加。");
  session_.config.prompt_language = config::PromptLanguage::En;
  EXPECT_EQ(run("/skill"), "No skills available. Add one under `.zelt-agent/skills/<name>/SKILL.md` or `~/.agents/skills/`.");
  EXPECT_EQ(run_skill_command(SkillList{}, true), "No skills available.");
  EXPECT_EQ(run_skill_command(SkillList{}, false), "当前没有可用技能。");
}

TEST_F(SkillCommandTest, CuratorActionsAndRescan) {
  EXPECT_EQ(run("/skill pin demo"), "✅ 已 pin 技能 `demo`（不会被归档）");
  EXPECT_TRUE(skills::load_skill_stats().stats.at("demo").pinned);
  EXPECT_EQ(run("/skill pin ghost"), "未找到技能 `ghost`。");
  EXPECT_EQ(run_skill_command(SkillPin{"ghost"}, true), "Skill `ghost` not found.");
  EXPECT_EQ(run("/skill unpin ghost"), "已取消 pin `ghost`");
  EXPECT_EQ(run("/skill unpin demo"), "已取消 pin `demo`");
  EXPECT_FALSE(skills::load_skill_stats().stats.at("demo").pinned);
  EXPECT_EQ(run("/skill archive"), "没有需要归档的闲置技能（未 pin 且 30 天未使用的自定义/文件技能才会归档）。");
  EXPECT_TRUE(run("/skill stats").starts_with("# Skills Curator\n"));

  put("third", "a third");
  EXPECT_EQ(run_skill_command(SkillRescan{}, true), "Skill catalog rescanned: 3 filesystem skills.");
  EXPECT_EQ(session_.skills.registry.filesystem.size(), 2u);
  EXPECT_EQ(run("/skill reload"), "已重扫技能目录：文件系统 3 个。");
  EXPECT_EQ(session_.skills.registry.filesystem.size(), 3u);
}

TEST_F(SkillCommandTest, InstallingOnlyFromALocalSession) {
  // The built-in installer reads "owner/repo" as a local folder, which holds no skill here.
  EXPECT_EQ(run("/skill install owner/repo"), "未找到 SKILL.md：owner/repo");
  auto installer = std::make_shared<SkillCommandCountingInstaller>();
  install_slash_services(installer);
  const struct { const char* line; std::optional<std::string_view> source; } remote[] = {
      {"/skill install owner/repo", "telegram:1"},
      {"/skill install --force owner/repo", ""},
  };
  for (const auto& r : remote) {
    SCOPED_TRACE(r.line);
    EXPECT_EQ(run(r.line, r.source), kRemoteInstall);
  }
  // Without a session a remote chat cannot be told from a local user.
  EXPECT_EQ(run_session_free_command("/skill install owner/repo"), std::optional<std::string>(kRemoteInstall));
  EXPECT_EQ(installer->calls, 0);

  put("fresh", "installed just now");
  EXPECT_EQ(run("/skill install --force owner/repo"), "installed owner/repo\n已重扫技能目录。");
  EXPECT_EQ(installer->calls, 1);
  EXPECT_TRUE(installer->last_force);
  EXPECT_NE(skills::find_skill_by_id(session_.skills.registry, "fresh"), nullptr);
}

TEST_F(SkillCommandTest, TheSessionFreeDispatchAnswersSkillLines) {
  // The language is the configured one; the curator's texts exist in Chinese only.
  EXPECT_EQ(run_session_free_command("/skill pin demo"), std::optional<std::string>("✅ 已 pin 技能 `demo`（不会被归档）"));
  EXPECT_THAT(run_session_free_command("/skills reload"),
              ::testing::Optional(::testing::AnyOf("已重扫技能目录：文件系统 2 个。",
                                                   "Skill catalog rescanned: 2 filesystem skills.")));
  const auto loaded = run_session_free_command("/skill demo");
  ASSERT_TRUE(loaded);
  EXPECT_NE(loaded->find(" demo (`demo`)\n\ninstructions of demo"), std::string::npos) << *loaded;
  EXPECT_EQ(uses("demo"), 1u);
}

}  // namespace
}  // namespace zelt::slash
