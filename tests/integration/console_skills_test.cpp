// The console's tools and skills through the real `zelt-agent serve`, with the admin token of
// tokens.env, a data folder, home folder and project of the test's own: the tool listing under
// permission overrides, the skill catalogue from its three sources, the catalogue reloads, the
// skill actions, and the reviewed install and removal of a local skill folder.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/testing/scoped_temp_dir.hpp"
#include "tests/integration/serve_fixture.hpp"

namespace zelt::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

void console_skills_write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

void console_skills_folder_skill(const fs::path& root, const std::string& name, const std::string& description) {
  console_skills_write(root / name / "SKILL.md", "---\nname: " + name + "\ndescription: " + description + "\n---\nbody\n");
}

json console_skills_custom(const std::string& id) {
  return {{"id", id}, {"name", "N " + id}, {"description", "custom " + id}, {"system_prompt", "P"}};
}

const json* console_skills_find(const json& list, std::string_view key, std::string_view value) {
  for (const auto& e : list)
    if (e.value(std::string(key), std::string()) == value) return &e;
  return nullptr;
}

class ConsoleSkills : public Serve {
 protected:
  void SetUp() override {
    extra_env_["HOME"] = home_.path().string();
    admin_ = generated_admin_token();
    ASSERT_FALSE(admin_.empty());
    base_ = "http://127.0.0.1:" + std::to_string(free_loopback_port());
    ASSERT_NO_FATAL_FAILURE(start({"--bind", base_.substr(7)}, base_));
  }
  void TearDown() override {
    if (server_) interrupt();
    Serve::TearDown();
  }
  json admin_get(const std::string& path) { return body(get(base_ + path, {{"x-auth", admin_}})); }
  json admin_post(const std::string& path, const json& posted) {
    return body(post_json(base_ + path, posted.dump(), {{"x-auth", admin_}}));
  }
  fs::path registry() const { return data_dir() / "ai" / "skills.json"; }
  fs::path global_skills() const { return data_dir() / "ai" / "skills"; }

  ScopedTempDir home_;
  ScopedTempDir project_;
  std::string admin_;
  std::string base_;
};

TEST_F(ConsoleSkills, ToolsAreListedUnderTheOverridesAndReloadsAlwaysAnswerOk) {
  EXPECT_EQ(get(base_ + "/api/tools")->status, 401) << "an admin token is set";
  json document = admin_get("/api/config/full");
  ASSERT_TRUE(document.is_object()) << document;
  document["permissions"]["tool_overrides"] = {{{"tool_name", "write_file"}, {"mode", "Deny"}},
                                               {{"tool_name", "read_file"}, {"mode", "Confirm"}},
                                               {{"tool_name", "read_file"}, {"mode", "Deny"}}};
  // An MCP server that cannot start: its reload fails in the report only.
  document["task"]["mcp"]["enabled"] = true;
  document["task"]["mcp"]["auto_start"] = false;
  document["task"]["mcp"]["servers"] = {{{"name", "broken"}, {"command", (home_.path() / "no-such-server").string()}}};
  ASSERT_EQ(admin_post("/api/config/full", document)["ok"], true);

  const json tools = admin_get("/api/tools");
  ASSERT_TRUE(tools.contains("tools")) << tools;
  EXPECT_EQ(tools["count"], tools["tools"].size());
  EXPECT_EQ(tools["count"], 69);
  const json* write = console_skills_find(tools["tools"], "name", "write_file");
  ASSERT_NE(write, nullptr);
  EXPECT_EQ((*write)["mode"], "Deny");
  EXPECT_EQ((*write)["needs_confirmation"], true);
  EXPECT_EQ((*write)["category"], "写入");
  EXPECT_EQ((*write)["risk"], "中");
  const json* read = console_skills_find(tools["tools"], "name", "read_file");
  ASSERT_NE(read, nullptr);
  EXPECT_EQ((*read)["mode"], "Confirm");
  EXPECT_EQ((*read)["category"], "只读");
  EXPECT_EQ((*read)["risk"], "低");
  EXPECT_EQ((*console_skills_find(tools["tools"], "name", "open_file"))["runtime"], "ide");

  console_skills_folder_skill(global_skills(), "one-folder", "d");
  EXPECT_EQ(admin_post("/api/reload", {{"kind", "skills"}}),
            (json{{"ok", true}, {"message", "已重扫技能目录：文件系统 1 个。"}}));
  const json config = admin_post("/api/reload", {{"kind", "config"}});
  EXPECT_EQ(config["ok"], true);
  EXPECT_TRUE(config["message"].get<std::string>().starts_with("已从磁盘重载配置（enabled=")) << config;
  EXPECT_TRUE(config["message"].get<std::string>().ends_with("（已通知 0 个活跃会话）")) << config;
  const json full = admin_post("/api/reload", {{"kind", "Tools"}});
  EXPECT_EQ(full["ok"], true);
  EXPECT_TRUE(full["message"].get<std::string>().starts_with(
      "已加载 0 个工具插件。\n技能：内置 22，自定义 0，文件系统 1。\n"))
      << full;
  const json mcp = admin_post("/api/reload", {{"kind", "mcp"}});
  EXPECT_EQ(mcp["ok"], true);
  EXPECT_NE(mcp["message"].get<std::string>().find("❌ broken"), std::string::npos) << mcp;
  EXPECT_EQ(admin_post("/api/tools", json::object()), (json{{"ok", true}, {"message", "已加载 0 个工具插件。"}}));
}

TEST_F(ConsoleSkills, TheCatalogueAndTheSkillActionsWorkOnTheFilesOfTheDataFolder) {
  console_skills_folder_skill(global_skills(), "code-review", "folder review");
  console_skills_folder_skill(global_skills(), "shadowing", "from the folder");
  console_skills_folder_skill(global_skills(), "archived-one", "d");
  fs::create_directories(global_skills() / "folder-as-file" / "SKILL.md");
  // Ids that climb out of the global folder or name a sub-folder never count as installed there.
  console_skills_folder_skill(data_dir() / "ai", "outside", "d");
  console_skills_folder_skill(global_skills() / "nested", "inner", "d");
  console_skills_write(registry(), json{{"customs", {console_skills_custom("shadowing"), console_skills_custom("my-notes"),
                                                     console_skills_custom("../outside"), console_skills_custom("nested/inner")}},
                                        {"disabled_builtin_ids", {"simplify"}}}
                                       .dump());
  console_skills_write(data_dir() / "ai" / "skill_stats.json", R"({"stats":{"archived-one":{"archived":true}}})");

  const json skills = admin_get("/api/skills");
  ASSERT_TRUE(skills.contains("catalog")) << skills;
  const json* simplify = console_skills_find(skills["builtins"], "id", "simplify");
  ASSERT_NE(simplify, nullptr);
  EXPECT_EQ((*simplify)["enabled"], false);
  EXPECT_EQ(console_skills_find(skills["catalog"], "id", "simplify"), nullptr);
  const json* review = console_skills_find(skills["catalog"], "id", "code-review");
  ASSERT_NE(review, nullptr);
  EXPECT_EQ((*review)["source"], "filesystem");
  EXPECT_EQ((*review)["description"], "folder review");
  EXPECT_EQ((*review)["global_install"], true);
  const json* shadowing = console_skills_find(skills["catalog"], "id", "shadowing");
  ASSERT_NE(shadowing, nullptr);
  EXPECT_EQ((*shadowing)["description"], "from the folder");
  const json* notes = console_skills_find(skills["catalog"], "id", "my-notes");
  ASSERT_NE(notes, nullptr);
  EXPECT_EQ((*notes)["source"], "custom");
  EXPECT_FALSE(notes->contains("source_path"));
  EXPECT_EQ((*notes)["global_install"], false);
  for (const char* climbing : {"../outside", "nested/inner"}) {
    const json* entry = console_skills_find(skills["catalog"], "id", climbing);
    ASSERT_NE(entry, nullptr) << climbing;
    EXPECT_EQ((*entry)["global_install"], false) << climbing;
  }
  EXPECT_EQ(console_skills_find(skills["catalog"], "id", "archived-one"), nullptr);
  EXPECT_EQ(console_skills_find(skills["catalog"], "id", "folder-as-file"), nullptr);

  // The actions: the word "no" enables, a second disable keeps one id, a capitalised action is none.
  const json ok = {{"ok", true}};
  EXPECT_EQ(admin_post("/api/skills", {{"action", "toggle"}, {"id", "simplify"}, {"builtin", true}, {"enabled", "no"}}), ok);
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(admin_post("/api/skills", {{"action", "toggle"}, {"id", "simplify"}, {"builtin", true}, {"enabled", false}}),
              ok);
  const auto stored = [this] { return json::parse(read_all(registry())); };
  EXPECT_EQ(stored()["disabled_builtin_ids"], json{"simplify"});
  EXPECT_EQ(admin_post("/api/skills", {{"action", "Toggle"}, {"id", "simplify"}, {"builtin", true}}), ok);
  EXPECT_EQ(stored()["disabled_builtin_ids"], json{"simplify"});

  // A skill that lives only in the project's folders is not found by the registry of an action.
  console_skills_folder_skill(project_.path() / ".zelt-agent" / "skills", "project-only", "d");
  json document = admin_get("/api/config/full");
  document["project_root"] = project_.path().string();
  ASSERT_EQ(admin_post("/api/config/full", document)["ok"], true);
  EXPECT_NE(console_skills_find(admin_get("/api/skills")["filesystem"], "id", "project-only"), nullptr);
  EXPECT_EQ(admin_post("/api/skills", {{"action", "toggle"}, {"id", "project-only"}}),
            (json{{"ok", false}, {"error", "未找到技能"}}));

  EXPECT_EQ(admin_post("/api/skills", {{"customs", {console_skills_custom("a"), 7, console_skills_custom("b")}}}), ok);
  EXPECT_EQ(stored()["customs"].size(), 2u) << stored();
  EXPECT_EQ(admin_post("/api/skills", {{"action", "upsert"}, {"skill", {{"id", 5}}}}), ok);
  EXPECT_EQ(stored()["customs"].size(), 2u);
  EXPECT_EQ(admin_post("/api/skills/toggle", {{"id", "a"}, {"enabled", false}}), ok);
  EXPECT_EQ(stored()["customs"][0].value("enabled", true), true) << "the toggle route is steered by the body alone";

  // A local folder that reviews low is installed into the global folder, listed as installed there,
  // and removed again.
  console_skills_folder_skill(project_.path(), "to-install", "d");
  const json install = admin_post("/api/skills", {{"action", "install"}, {"source", (project_.path() / "to-install").string()}});
  EXPECT_EQ(install["ok"], true) << install;
  EXPECT_EQ(install["message"], "已安装技能 `to-install` 到 " + global_skills().string() + "（所有 Agent 可用）");
  EXPECT_EQ(install["audit"]["risk"], "low");
  const json* installed = console_skills_find(install["catalog"], "id", "to-install");
  ASSERT_NE(installed, nullptr) << install;
  EXPECT_EQ((*installed)["global_install"], true);
  EXPECT_TRUE(fs::exists(global_skills() / "to-install" / "SKILL.md"));
  const json removed = admin_post("/api/skills", {{"action", "uninstall"}, {"id", "to-install"}});
  EXPECT_EQ(removed["message"], "已从全局目录卸载技能 `to-install`（" + global_skills().string() + "）") << removed;
  EXPECT_FALSE(fs::exists(global_skills() / "to-install"));

  // A body that is not JSON is refused before the access check.
  http::HttpRequest broken;
  broken.method = http::Method::Post;
  broken.url = base_ + "/api/skills/toggle";
  broken.headers = {{"Content-Type", "application/json"}};
  broken.body = "{";
  const auto refused = client_.send(broken);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 400);
}

}  // namespace
}  // namespace zelt::testing
