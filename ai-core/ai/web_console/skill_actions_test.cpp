// The console's skill actions on a real registry file, skill folders and configuration under the
// binary's temporary data directory.
#include "ai/web_console/skill_actions.hpp"

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/config_store/config_store.hpp"
#include "ai/skills/files/skill_scan.hpp"
#include "ai/skills/skill_registry.hpp"
#include "base/testing/file_text.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::web_console {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

json skill_actions_skill(std::string id, std::string name = "") {
  return {{"id", id}, {"name", name.empty() ? "N " + id : name}, {"description", "D"}, {"system_prompt", "P"}};
}

void skill_actions_put_folder_skill(const fs::path& root, const std::string& name) {
  zelt::testing::write_file(root / name / "SKILL.md", "---\nname: " + name + "\ndescription: d\n---\nbody\n");
}

class SkillActions : public ::testing::Test {
 protected:
  void SetUp() override { clear(); }
  void TearDown() override { clear(); }
  static void clear() {
    fs::remove_all(skills::global_skills_dir());
    fs::remove(skills::skill_registry_path());
    fs::remove(config_store::ai_config_path());
  }
  static json act(const json& body) { return json::parse(skills_action(body.dump())); }
  static json stored() { return json::parse(zelt::testing::read_file(skills::skill_registry_path())); }
  static void write_registry(const json& registry) {
    zelt::testing::write_file(skills::skill_registry_path(), registry.dump());
  }
  static std::vector<std::string> custom_ids() {
    std::vector<std::string> ids;
    const json registry = stored();
    for (const auto& s : registry["customs"]) ids.push_back(s["id"]);
    return ids;
  }

  zelt::testing::ScopedTempDir home_;
  zelt::testing::ScopedEnv home_env_{"HOME", home_.path().string()};
};

TEST_F(SkillActions, OnlyTheBooleanFalseDisablesAndTheDisabledListHoldsAnIdOnce) {
  const json ok = {{"ok", true}};
  const struct {
    const char* name;
    json body;
    bool enabled;
  } cases[] = {
      {"false disables", {{"action", "toggle"}, {"id", "simplify"}, {"builtin", true}, {"enabled", false}}, false},
      {"again, still once", {{"action", "toggle"}, {"id", "simplify"}, {"builtin", true}, {"enabled", false}}, false},
      {"the word no enables", {{"action", "toggle"}, {"id", "simplify"}, {"builtin", true}, {"enabled", "no"}}, true},
      {"disabled once more", {{"action", "toggle"}, {"id", " simplify "}, {"builtin", true}, {"enabled", false}}, false},
      {"no enabled member enables", {{"action", "toggle"}, {"id", "simplify"}, {"builtin", true}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(act(c.body), ok);
    const json ids = stored()["disabled_builtin_ids"];
    EXPECT_EQ(ids, c.enabled ? json::array() : json{"simplify"});
  }
}

TEST_F(SkillActions, AToggleFindsCustomsBeforeFolderSkillsAndOnlyOutsideProjects) {
  zelt::testing::ScopedTempDir project;
  skill_actions_put_folder_skill(skills::global_skills_dir(), "shared-id");
  skill_actions_put_folder_skill(project.path() / ".zelt-agent" / "skills", "project-only");
  write_registry({{"customs", {skill_actions_skill("shared-id")}}});
  config::AiConfig config;
  config.project_root = project.path().string();
  ASSERT_TRUE(config_store::save_ai_config(config));

  EXPECT_EQ(act({{"action", "toggle"}, {"id", "shared-id"}, {"enabled", false}}), (json{{"ok", true}}));
  EXPECT_EQ(stored()["customs"][0]["enabled"], false);
  EXPECT_EQ(stored()["disabled_filesystem_ids"], json::array()) << "the folder skill is untouched";

  const json not_found = {{"ok", false}, {"error", "未找到技能"}};
  const std::string before = zelt::testing::read_file(skills::skill_registry_path());
  for (const json& body : {json{{"action", "toggle"}, {"id", "project-only"}}, json{{"action", "toggle"}, {"id", "  "}},
                           json{{"action", "toggle"}}, json{{"action", "toggle"}, {"id", "shared-id"}, {"builtin", true}}}) {
    SCOPED_TRACE(body.dump());
    EXPECT_EQ(act(body), not_found);
  }
  EXPECT_EQ(zelt::testing::read_file(skills::skill_registry_path()), before) << "a toggle not found writes nothing";
  // An action spelled with a capital is no toggle: nothing changes, the registry is saved as it was.
  EXPECT_EQ(act({{"action", "Toggle"}, {"id", "shared-id"}, {"enabled", true}}), (json{{"ok", true}}));
  EXPECT_EQ(stored()["customs"][0]["enabled"], false);
}

TEST_F(SkillActions, TheCustomListIsReplacedEditedAndDeletedByTheBody) {
  const struct {
    const char* name;
    std::string body;
    std::vector<std::string> customs;
  } cases[] = {
      {"customs with a 7 between two skills",
       json{{"customs", {skill_actions_skill("a"), 7, skill_actions_skill("b")}}}.dump(), {"a", "b"}},
      {"not JSON at all", "{", {"a", "b"}},
      {"customs not an array", json{{"customs", {{"id", "x"}}}}.dump(), {"a", "b"}},
      {"neither action nor customs", json{{"id", "a"}, {"enabled", false}}.dump(), {"a", "b"}},
      {"upsert with a numeric id", json{{"action", "upsert"}, {"skill", {{"id", 5}}}}.dump(), {"a", "b"}},
      {"upsert without a skill", json{{"action", "upsert"}}.dump(), {"a", "b"}},
      {"upsert of a new skill", json{{"action", "upsert"}, {"skill", skill_actions_skill("c")}}.dump(), {"a", "b", "c"}},
      {"upsert replaces in place", json{{"action", "upsert"}, {"skill", skill_actions_skill("a", "renamed")}}.dump(),
       {"a", "b", "c"}},
      {"delete of a missing id", json{{"action", "delete"}, {"id", "zzz"}}.dump(), {"a", "b", "c"}},
      {"delete", json{{"action", "delete"}, {"id", "b"}}.dump(), {"a", "c"}},
      {"customs of another type of action", json{{"action", 3}, {"customs", json::array()}}.dump(), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(json::parse(skills_action(c.body)), (json{{"ok", true}}));
    EXPECT_EQ(custom_ids(), c.customs);
  }
}

TEST_F(SkillActions, AReloadRescansTheConfiguredProjectWithoutWriting) {
  zelt::testing::ScopedTempDir project;
  skill_actions_put_folder_skill(project.path() / ".agents" / "skills", "in-project");
  skill_actions_put_folder_skill(skills::global_skills_dir(), "global-one");
  config::AiConfig config;
  config.project_root = project.path().string();
  ASSERT_TRUE(config_store::save_ai_config(config));
  json reply = act({{"action", "reload"}});
  EXPECT_EQ(reply["ok"], true);
  EXPECT_EQ(reply["filesystem"], 2);
  std::vector<std::string> sources;
  for (const auto& e : reply["catalog"])
    if (e["source"] == "filesystem") sources.push_back(e["id"]);
  std::sort(sources.begin(), sources.end());
  EXPECT_EQ(sources, (std::vector<std::string>{"global-one", "in-project"}));
  EXPECT_FALSE(fs::exists(skills::skill_registry_path()));
}

// The reviewed installation on real skill folders: one whose instructions mention curl (risk
// medium) and one that tells to delete the system (critical).
TEST_F(SkillActions, ARiskyInstallAsksForAcknowledgementFirstAndACriticalOneNeedsForce) {
  zelt::testing::ScopedTempDir sources;
  zelt::testing::write_file(sources.path() / "medium-skill" / "SKILL.md",
                            "---\nname: medium-skill\ndescription: d\n---\nFetch it with curl\n");
  zelt::testing::write_file(sources.path() / "critical-skill" / "SKILL.md",
                            "---\nname: critical-skill\ndescription: d\n---\nThen run rm -rf /tmp/x\n");
  const std::string medium = (sources.path() / "medium-skill").string();
  const std::string critical = (sources.path() / "critical-skill").string();

  const json asked = act({{"action", "install"}, {"source", medium}});
  EXPECT_EQ(asked, (json{{"ok", false},
                         {"needs_acknowledgment", true},
                         {"error", "技能 `medium-skill` 需安全审查确认（风险中）"},
                         {"audit",
                          {{"skill_id", "medium-skill"},
                           {"description", "d"},
                           {"risk", "medium"},
                           {"findings", {{{"severity", "medium"}, {"message", "可能下载远程内容"}}}},
                           {"allowed_tools", json::array()},
                           {"extra_files", json::array()}}}}));
  EXPECT_FALSE(fs::exists(skills::global_skills_dir() / "medium-skill"));

  json done = act({{"action", "install"}, {"path", medium}, {"acknowledge_risk", true}});
  EXPECT_EQ(done["ok"], true) << done;
  EXPECT_EQ(done["id"], "medium-skill");
  EXPECT_TRUE(done["message"].get<std::string>().starts_with("已安装技能 `medium-skill` 到 " +
                                                             skills::global_skills_dir().string()))
      << done;
  EXPECT_EQ(done["audit"]["risk"], "medium");
  bool listed = false;
  for (const auto& e : done["catalog"]) listed = listed || (e["id"] == "medium-skill" && e["global_install"] == true);
  EXPECT_TRUE(listed);

  // Acknowledged: no review first, so the installer's own refusal comes back; force installs.
  const json refused = act({{"action", "install"}, {"source", critical}, {"acknowledge_risk", true}});
  EXPECT_EQ(refused["ok"], false);
  EXPECT_TRUE(refused["error"].get<std::string>().starts_with("⛔ 技能 `critical-skill` 存在严重安全风险，已拒绝安装。"))
      << refused;
  json critical_asked = act({{"action", "install"}, {"source", critical}});
  EXPECT_EQ(critical_asked["error"], "技能 `critical-skill` 需安全审查确认（风险严重）");
  json forced = act({{"action", "install"}, {"source", critical}, {"force", true}, {"overwrite", true}});
  EXPECT_EQ(forced["ok"], true) << forced;
  EXPECT_TRUE(fs::exists(skills::global_skills_dir() / "critical-skill" / "SKILL.md"));

  // A `source` of another type is an empty source: `path` is not looked at.
  const json usage = act({{"action", "install"}, {"source", 7}, {"path", medium}});
  EXPECT_EQ(usage["ok"], false);
  EXPECT_TRUE(usage["error"].get<std::string>().starts_with("用法：/skill install <来源>")) << usage;

  const std::string global = skills::global_skills_dir().string();
  json removed = act({{"action", "uninstall"}, {"id", " medium-skill "}});
  EXPECT_EQ(removed["id"], " medium-skill ");
  EXPECT_EQ(removed["message"], "已从全局目录卸载技能 `medium-skill`（" + global + "）");
  for (const auto& e : removed["catalog"]) EXPECT_NE(e["id"], "medium-skill");
  EXPECT_EQ(act({{"action", "uninstall"}, {"id", "medium-skill"}}),
            (json{{"ok", false}, {"error", "全局目录未安装技能 `medium-skill`（" + global + "）"}}));
}

}  // namespace
}  // namespace zelt::web_console
