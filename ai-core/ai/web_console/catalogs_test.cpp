// The console's tools and skills pages and the catalogue reload, on real files: the configuration,
// the skill registry, the statistics and skill folders under the binary's temporary data
// directory, with a home folder of the test's own.
#include "ai/web_console/catalogs.hpp"

#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/config_store/config_store.hpp"
#include "ai/skills/files/skill_scan.hpp"
#include "ai/skills/install/skill_installer.hpp"
#include "ai/skills/skill_stats.hpp"
#include "ai/tool_catalog/execute/custom_tool_store.hpp"
#include "ai/tool_catalog/registry/builtin_tool_catalog.hpp"
#include "ai/tool_catalog/registry/tool_registry_testing.hpp"
#include "ai/web_console/console_services.hpp"
#include "base/testing/file_text.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::web_console {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A skill folder's SKILL.md with front matter `name` and `description`.
void catalogs_put_skill(const fs::path& root, const std::string& name, const std::string& description = "d") {
  zelt::testing::write_file(root / name / "SKILL.md",
                            "---\nname: " + name + "\ndescription: " + description + "\n---\nbody of " + name + "\n");
}

skills::Skill catalogs_named_skill(std::string id) {
  skills::Skill skill;
  skill.id = std::move(id);
  return skill;
}

skills::SkillStats catalogs_stats(bool pinned, bool archived) {
  skills::SkillStats stats;
  stats.pinned = pinned;
  stats.archived = archived;
  return stats;
}

json catalogs_skill(std::string id) {
  return {{"id", id}, {"name", "N " + id}, {"description", "D " + id}, {"system_prompt", "P " + id}};
}

class ConsoleCatalogs : public ::testing::Test {
 protected:
  void SetUp() override { clear(); }
  void TearDown() override {
    clear();
    update_console_services([](ConsoleServices& s) { s = {}; });
  }
  static void clear() {
    fs::remove_all(skills::global_skills_dir());
    fs::remove(skills::skill_registry_path());
    fs::remove(skills::skill_stats_path());
    fs::remove(config_store::ai_config_path());
  }
  static void store(const config::AiConfig& config) { ASSERT_TRUE(config_store::save_ai_config(config)); }
  static void write_registry(const json& registry) {
    zelt::testing::write_file(skills::skill_registry_path(), registry.dump());
  }
  static const json* find_by(const json& list, const std::string& key, std::string_view value) {
    for (const auto& e : list)
      if (e.value(key, std::string()) == value) return &e;
    return nullptr;
  }
  static const json* find_id(const json& list, std::string_view id) { return find_by(list, "id", id); }

  zelt::testing::ScopedTempDir home_;
  zelt::testing::ScopedEnv home_env_{"HOME", home_.path().string()};
};

TEST_F(ConsoleCatalogs, ToolsListEveryCatalogueToolWithItsWordsAndMode) {
  tools::testing::ScopedCustomTools custom({tools::testing::custom_tool("plug_tool", "plugin:p"),
                                            tools::testing::custom_tool("user_tool")});
  config::AiConfig config;
  using config::ToolPermissionMode;
  config.permissions.tool_overrides = {{"write_file", ToolPermissionMode::Deny},
                                       {"read_file", ToolPermissionMode::Confirm},
                                       {"read_file", ToolPermissionMode::Deny}};
  store(config);
  const json listed = json::parse(tools_list_json());
  const auto catalogue = tools::builtin_tool_catalog();
  ASSERT_EQ(listed["count"], catalogue.size());
  ASSERT_EQ(listed["tools"].size(), catalogue.size());
  for (std::size_t i = 0; i < catalogue.size(); ++i) {
    SCOPED_TRACE(catalogue[i].name);
    EXPECT_EQ(listed["tools"][i]["name"], catalogue[i].name);
    EXPECT_EQ(listed["tools"][i]["description"], catalogue[i].description);
  }
  EXPECT_EQ(find_by(listed["tools"], "name", "plug_tool"), nullptr);

  const struct {
    const char* name;
    json entry;  // without name and description
  } cases[] = {
      // The first of two overrides wins; a Deny keeps the catalogue's flag.
      {"read_file", {{"category", "只读"}, {"risk", "低"}, {"needs_confirmation", false}, {"runtime", "local"}, {"mode", "Confirm"}}},
      {"write_file", {{"category", "写入"}, {"risk", "中"}, {"needs_confirmation", true}, {"runtime", "local"}, {"mode", "Deny"}}},
      {"run_shell_command", {{"category", "Shell"}, {"risk", "高"}, {"needs_confirmation", true}, {"runtime", "local"}, {"mode", "Confirm"}}},
      {"web_search", {{"category", "联网搜索"}, {"risk", "中"}, {"needs_confirmation", true}, {"runtime", "local"}, {"mode", "Confirm"}}},
      {"open_file", {{"category", "UI控制"}, {"risk", "中"}, {"needs_confirmation", true}, {"runtime", "ide"}, {"mode", "Confirm"}}},
      {"mcp_call", {{"category", "只读"}, {"risk", "高"}, {"needs_confirmation", true}, {"runtime", "mcp"}, {"mode", "Confirm"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const json* entry = find_by(listed["tools"], "name", c.name);
    ASSERT_NE(entry, nullptr);
    json expected = c.entry;
    expected["name"] = c.name;
    expected["description"] = (*entry)["description"];
    EXPECT_EQ(*entry, expected);
  }
  // Without an override the flag decides.
  for (const auto& e : listed["tools"]) {
    if (e["name"] == "read_file" || e["name"] == "write_file") continue;
    EXPECT_EQ(e["mode"], e["needs_confirmation"] == true ? "Confirm" : "Allow") << e["name"];
  }
}

TEST_F(ConsoleCatalogs, SkillsComeFromTheirThreeSourcesAndTheCatalogueHidesByIdOrder) {
  // A folder skill shadows a custom and a built-in of its id; a disabled built-in stays listed.
  catalogs_put_skill(skills::global_skills_dir(), "code-review", "folder review");
  catalogs_put_skill(skills::global_skills_dir(), "archived-one");
  write_registry({{"customs", {catalogs_skill("my-notes"), catalogs_skill("archived-two")}},
                  {"disabled_builtin_ids", {"simplify"}}});
  skills::SkillStatsStore stats;
  stats.stats["archived-one"] = catalogs_stats(false, true);
  stats.stats["archived-two"] = catalogs_stats(true, true);
  ASSERT_TRUE(skills::save_skill_stats(stats));
  const json reply = json::parse(skills_catalog_json());
  ASSERT_EQ(reply.size(), 4u) << reply;

  const json* simplify = find_id(reply["builtins"], "simplify");
  ASSERT_NE(simplify, nullptr);
  EXPECT_EQ((*simplify)["enabled"], false);
  EXPECT_FALSE(simplify->contains("source_path"));
  EXPECT_EQ(find_id(reply["catalog"], "simplify"), nullptr);

  const json* review = find_id(reply["catalog"], "code-review");
  ASSERT_NE(review, nullptr);
  EXPECT_EQ((*review)["description"], "folder review");
  EXPECT_EQ((*review)["source"], "filesystem");
  EXPECT_EQ((*review)["global_install"], true);
  EXPECT_EQ((*review)["source_path"], (skills::global_skills_dir() / "code-review" / "SKILL.md").string());
  std::size_t reviews = 0;
  for (const auto& e : reply["catalog"]) reviews += e["id"] == "code-review";
  EXPECT_EQ(reviews, 1u);

  const json* notes = find_id(reply["catalog"], "my-notes");
  ASSERT_NE(notes, nullptr);
  EXPECT_EQ(*notes, (json{{"id", "my-notes"}, {"name", "N my-notes"}, {"description", "D my-notes"}, {"enabled", true},
                          {"source", "custom"}, {"global_install", false}}));
  // Archived and not pinned: out; archived but pinned: in.
  EXPECT_EQ(find_id(reply["catalog"], "archived-one"), nullptr);
  EXPECT_NE(find_id(reply["catalog"], "archived-two"), nullptr);
  EXPECT_NE(find_id(reply["filesystem"], "archived-one"), nullptr);
  EXPECT_NE(find_id(reply["customs"], "my-notes"), nullptr);
}

TEST_F(ConsoleCatalogs, TheEntrysSourceFollowsTheIdAndTheGlobalInstallIsARegularFileInsideTheFolder) {
  const fs::path global = skills::global_skills_dir();
  catalogs_put_skill(global, "installed");
  fs::create_directories(global / "folder-named" / "SKILL.md");
  fs::create_directories(global / "linked");
  fs::create_symlink(global / "installed" / "SKILL.md", global / "linked" / "SKILL.md");
  zelt::testing::write_file(global.parent_path() / "outside" / "SKILL.md", "x");
  const struct {
    const char* id;
    bool installed;
  } cases[] = {{"installed", true},     {"  installed\t", true}, {"folder-named", false}, {"linked", false},
               {"../outside", false},   {"..", false},           {".", false},            {"/", false},
               {"installed/", false},   {"a\\b", false},         {"", false},             {"missing", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(skills::is_global_skill_installed(c.id), c.installed);
  }

  skills::SkillRegistry registry;
  registry.filesystem.push_back(catalogs_named_skill("shared"));
  registry.customs.push_back(catalogs_named_skill("shared"));
  registry.customs.push_back(catalogs_named_skill("mine"));
  // A built-in whose id a folder skill also has: the source follows the id.
  EXPECT_EQ(skill_catalog_entry(catalogs_named_skill("shared"), registry).source, "filesystem");
  EXPECT_EQ(skill_catalog_entry(catalogs_named_skill("mine"), registry).source, "custom");
  EXPECT_EQ(skill_catalog_entry(catalogs_named_skill("other"), registry).source, "builtin");
  // The entry keeps the id as written while the folder is looked up by its trimmed form.
  const auto spaced = skill_catalog_entry(catalogs_named_skill(" installed "), registry);
  EXPECT_EQ(spaced.id, " installed ");
  EXPECT_TRUE(spaced.global_install);
  fs::remove_all(global.parent_path() / "outside");
}

TEST_F(ConsoleCatalogs, EachReloadKindReportsWhatItReloadedAndAlwaysAnswersOk) {
  std::size_t asked = 0;
  update_console_services([&asked](ConsoleServices& s) {
    s.reload_live_sessions = [&asked](const config::AiConfig&) { return asked++, std::size_t{0}; };
  });
  catalogs_put_skill(skills::global_skills_dir(), "one-folder");
  config::AiConfig config;
  config.enabled = false;
  config.api_profiles.at(0).model = "top";
  config.active_api_id = config.api_profiles.at(0).id;
  store(config);
  const std::string full = "已加载 0 个工具插件。\n技能：内置 22，自定义 0，文件系统 1。\nMCP 已关闭，连接池已清空。";
  const struct {
    const char* kind;
    std::string message;
  } cases[] = {
      {"tools", "已加载 0 个工具插件。"},
      {"skills", "已重扫技能目录：文件系统 1 个。"},
      {"config", "已从磁盘重载配置（enabled=false, model=top）。（已通知 0 个活跃会话）"},
      // MCP is off: its report is the pool's, and the reload still answers ok.
      {"mcp", "MCP 已关闭，连接池已清空。"},
      {"Tools", full},
      {"all", full},
      {"", full},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(json::parse(reload_runtime_catalogs(c.kind)), (json{{"ok", true}, {"message", c.message}}));
  }
  EXPECT_EQ(asked, 1u);
  // The console services' slot is this reload unless something else was installed.
  EXPECT_EQ(*console_services().reload_runtime_catalogs("tools"), R"({"message":"已加载 0 个工具插件。","ok":true})");
}

TEST_F(ConsoleCatalogs, TheFullRescanCountsThePluginToolsAndTheSkillsOfTheProject) {
  zelt::testing::ScopedTempDir project;
  catalogs_put_skill(project.path() / ".zelt-agent" / "skills", "project-skill");
  write_registry({{"customs", {catalogs_skill("c-one")}}});
  zelt::testing::write_file(config_store::ai_config_path().parent_path() / "custom_tools.json",
                            R"([{"name":"user_echo","description":"d","parameters":{"type":"object","properties":{}},)"
                            R"("command_template":"echo"}])");
  tools::install_plugin_tool_source([] {
    return std::vector<tools::PluginToolDeclaration>{
        {"plugin_echo", "d", "echo", json{{"type", "object"}, {"properties", json::object()}}, "echoes"}};
  });
  EXPECT_EQ(rescan_all_catalogs(project.path().string()),
            "已加载 1 个工具插件。\n技能：内置 22，自定义 1，文件系统 1。\nMCP 已关闭，连接池已清空。");
  tools::install_plugin_tool_source({});
  EXPECT_EQ(rescan_all_catalogs(std::nullopt),
            "已加载 0 个工具插件。\n技能：内置 22，自定义 1，文件系统 0。\nMCP 已关闭，连接池已清空。");
  fs::remove(config_store::ai_config_path().parent_path() / "custom_tools.json");
  EXPECT_TRUE(tools::replace_custom_tools({}));
}

}  // namespace
}  // namespace zelt::web_console
