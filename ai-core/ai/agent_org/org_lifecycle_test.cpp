#include "ai/agent_org/org_lifecycle.hpp"

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/agent_org/org_folder.hpp"
#include "ai/agent_org/work_item.hpp"
#include "base/testing/file_text.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::agent_org {
namespace {

namespace fs = std::filesystem;
using zelt::testing::read_file;
using zelt::testing::write_file;

class OrgLifecycle : public ::testing::Test {
 protected:
  const fs::path& root() const { return project_.path(); }
  fs::path org_file(std::string_view id) const { return root() / ".zelt-agent/org" / std::string(id) / "org.json"; }
  std::vector<nlohmann::json> journal(std::string_view id) const {
    std::vector<nlohmann::json> lines;
    std::istringstream text(read_file(root() / ".zelt-agent/org" / std::string(id) / "journal.jsonl"));
    for (std::string line; std::getline(text, line);) lines.push_back(nlohmann::json::parse(line));
    return lines;
  }
  // A valid definition of organisation `id` with one role, as import text.
  static std::string lifecycle_definition(const std::string& id, const std::string& name = "Team") {
    return R"({"id":")" + id + R"(","name":")" + name + R"(","coordinator":"lead","workspace":".zelt-agent/org/)" + id +
           R"(","roles":[{"id":"lead","name":"Lead","agent":"firstmate"}]})";
  }

 private:
  zelt::testing::ScopedTempDir project_;
};

TEST_F(OrgLifecycle, InitTwiceWritesOneOrganisationAndOneJournalLine) {
  const auto first = init_org(root(), "  ");
  ASSERT_TRUE(first) << first.error();
  EXPECT_FALSE(first->existed);
  EXPECT_EQ(first->definition.id, "software-factory");
  for (const char* folder : {"briefs", "state", "reports"})
    EXPECT_TRUE(fs::is_directory(root() / ".zelt-agent/org/software-factory" / folder)) << folder;
  const std::string stored = read_file(org_file("software-factory"));
  EXPECT_EQ(stored, org_definition_file_text(first->definition));
  std::vector<std::string> keys;
  const auto parsed = nlohmann::ordered_json::parse(stored);
  for (const auto& [key, value] : parsed.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"approval", "channels", "coordinator", "id", "kind", "name", "roles",
                                            "routines", "version", "workspace"}));

  const auto again = init_org(root(), "software-factory");
  ASSERT_TRUE(again) << again.error();
  EXPECT_TRUE(again->existed);
  EXPECT_EQ(again->definition, first->definition);
  const auto lines = journal("software-factory");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["event"], "org_initialized");
  EXPECT_EQ(lines[0]["org_id"], "software-factory");
  EXPECT_EQ(lines[0]["template"], "software-factory");
  EXPECT_EQ(lines[0].size(), 4u);

  EXPECT_EQ(init_org(root(), "nope").error(),
            "未知 org 模板 `nope`（可用见 template_list；本地模板目录 .zelt-agent/org/templates）");
  EXPECT_EQ(init_org(root(), "a b").error(), "非法 id `a b`（只允许字母/数字/-/_）");
}

TEST_F(OrgLifecycle, LocalTemplatesNeverReplaceAPresetAndMustCarryTheirFileName) {
  const fs::path templates = root() / ".zelt-agent/org/templates";
  write_file(templates / "software-factory.json", lifecycle_definition("software-factory", "Mine"));
  write_file(templates / "mine.json", lifecycle_definition("other", "Other"));
  write_file(templates / "broken.json", "{");
  write_file(templates / "bad.json", R"({"id":"bad","name":"B","coordinator":"x","workspace":"w","roles":[]})");
  write_file(templates / "notes.txt", "ignored");

  EXPECT_EQ(init_org(root(), "software-factory").value().definition.name, "开发");
  const fs::path mine = templates / "mine.json";
  EXPECT_EQ(init_org(root(), "mine").error(), "模板文件 " + mine.string() + " 的 id=`other` 与文件名不一致");
  EXPECT_EQ(load_org_template(root(), "absent").value(), std::nullopt);
  EXPECT_EQ(load_org_template(root(), "broken").error(),
            template_parse_error(templates / "broken.json", "EOF while parsing an object at line 1 column 1"));

  const std::string listing = list_org_templates(root());
  EXPECT_EQ(listing,
            "内置 org 模板：\n"
            "- software-factory（开发）· roles=5 · routines=1\n"
            "- research-desk（调研）· roles=7 · routines=2\n"
            "- trading-desk（量化）· roles=7 · routines=2 · trading mode=paper max_notional=10000\n"
            "本地模板（.zelt-agent/org/templates）：\n"
            "- ⚠️ [local] bad 不可用：org workspace 必须是 `.zelt-agent/org/bad`（收到 `w`），禁止指向任意目录\n"
            "- ⚠️ [local] broken 无法解析：EOF while parsing an object at line 1 column 1\n"
            "- [local] other（Other）· roles=1 · routines=0\n"
            "- [local] software-factory（Mine）· roles=1 · routines=0");
  zelt::testing::ScopedTempDir empty;
  EXPECT_TRUE(list_org_templates(empty.path()).ends_with("本地模板（.zelt-agent/org/templates）：\n- （无；用 template_save 保存当前 org 为模板）"));
}

TEST_F(OrgLifecycle, SavingATemplateIsIdempotentAndRefusesAPresetId) {
  ASSERT_TRUE(import_org_definition(root(), lifecycle_definition("team-a"), Overwrite::Refuse));
  EXPECT_EQ(save_org_template(root(), "team-a", "software-factory", Overwrite::Force).error(),
            "模板 id `software-factory` 与内置模板冲突（内置优先，保存后无法被 init 使用）；请换一个 id");
  EXPECT_EQ(save_org_template(root(), "", " kit ", Overwrite::Refuse).value(),
            "✅ 已保存模板 `kit`（roles=1）→ .zelt-agent/org/templates/kit.json");
  const auto saved = load_org_template(root(), "kit").value();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->workspace, ".zelt-agent/org/kit");
  EXPECT_EQ(save_org_template(root(), "team-a", "kit", Overwrite::Refuse).value(),
            "♻️ 模板 `kit` 已存在且内容一致（幂等复用）");

  OrgDefinition changed = resolve_current_org(root(), "team-a").value();
  changed.name = "Renamed";
  ASSERT_TRUE(save_org_definition(root(), changed));
  EXPECT_EQ(journal("team-a").size(), 1u);  // saving a definition writes no line
  EXPECT_EQ(save_org_template(root(), "team-a", "kit", Overwrite::Refuse).error(),
            "模板 `kit` 已存在且内容不同；确认后传 force=true 覆盖");
  EXPECT_TRUE(save_org_template(root(), "team-a", "kit", Overwrite::Force).value().starts_with("✅ 已保存模板 `kit`"));
  EXPECT_EQ(load_org_template(root(), "kit").value()->name, "Renamed");
  // The template's own organisation is made from it.
  EXPECT_EQ(init_org(root(), "kit").value().definition.id, "kit");

  changed.workspace = "/elsewhere";
  EXPECT_EQ(save_org_definition(root(), changed).error(),
            "org workspace 必须是 `.zelt-agent/org/team-a`（收到 `/elsewhere`），禁止指向任意目录");
}

TEST_F(OrgLifecycle, ImportRefusesSecretsBeforeReadingAndIsIdempotent) {
  const struct {
    const char* json;
    const char* message;
  } secrets[] = {
      {R"({"id":"x","secondmates":[{"id":"s","api_key":"k"}]})",
       "org 定义不得包含密钥字段 `secondmates.0.api_key`；请改用 vault/{{secret:...}} 引用"},
      {R"({"notes":{"deep":[1,{"PassWord":"p"}]}})",
       "org 定义不得包含密钥字段 `notes.deep.1.PassWord`；请改用 vault/{{secret:...}} 引用"},
  };
  for (const auto& s : secrets) {
    SCOPED_TRACE(s.json);
    EXPECT_EQ(import_org_definition(root(), s.json, Overwrite::Force).error(), s.message);
  }
  EXPECT_EQ(import_org_definition(root(), "{", Overwrite::Refuse).error(),
            "解析 org JSON 失败: EOF while parsing an object at line 1 column 1");
  EXPECT_EQ(import_org_definition(root(), R"({"id":"x"})", Overwrite::Refuse).error(),
            "解析 org JSON 失败: missing field `name`");
  EXPECT_FALSE(fs::exists(root() / ".zelt-agent"));

  const std::string text = lifecycle_definition("team-b");
  EXPECT_EQ(import_org_definition(root(), text, Overwrite::Refuse).value(), "✅ org `team-b` 已导入（新建）");
  EXPECT_TRUE(fs::is_directory(root() / ".zelt-agent/org/team-b/state"));
  EXPECT_EQ(import_org_definition(root(), text, Overwrite::Refuse).value(),
            "♻️ org `team-b` 已存在且内容一致（幂等复用，未写入）");
  const std::string changed = lifecycle_definition("team-b", "Other");
  EXPECT_EQ(import_org_definition(root(), changed, Overwrite::Refuse).error(),
            "org `team-b` 已存在且内容不同；未覆盖。确认要替换请传 force=true");
  EXPECT_EQ(import_org_definition(root(), changed, Overwrite::Force).value(), "✅ org `team-b` 已强制覆盖导入");
  EXPECT_EQ(resolve_current_org(root(), "team-b").value().name, "Other");
  const auto lines = journal("team-b");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["mode"], "created");
  EXPECT_EQ(lines[1]["event"], "org_imported");
  EXPECT_EQ(lines[1]["mode"], "forced_update");
  EXPECT_EQ(lines[1]["org_id"], "team-b");

  // A doubled key in the pasted text: the parsed value keeps the last one.
  const std::string doubled = R"({"name":"First",)" + lifecycle_definition("team-c").substr(1);
  ASSERT_TRUE(import_org_definition(root(), doubled, Overwrite::Refuse));
  EXPECT_EQ(resolve_current_org(root(), "team-c").value().name, "Team");
}

TEST_F(OrgLifecycle, ImportAndExportPathsStayInTheProject) {
  const struct {
    const char* path;
    const char* message;
  } refused[] = {
      {"  ", "path 不能为空"},
      {"../org.json", "path 不得包含 `..`"},
      {"exports/../../org.json", "path 不得包含 `..`"},
      {"a\\..\\b.json", "path 不得包含 `..`"},
      {"C:\\org.json", "path 必须是项目内相对路径"},
      {"c:org.json", "path 必须是项目内相对路径"},
      {"\\\\server\\share\\org.json", "path 必须是项目内相对路径"},
      {"/etc/org.json", "path 必须是项目内相对路径"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.path);
    EXPECT_EQ(import_org_definition_file(root(), r.path, Overwrite::Refuse).error(), r.message);
    EXPECT_EQ(project_relative_path(root(), r.path).error(), r.message);
  }
  EXPECT_EQ(project_relative_path(root(), " a..b/x.json ").value(), root() / "a..b/x.json");

  ASSERT_TRUE(init_org(root(), ""));
  EXPECT_EQ(export_org_definition(root(), "software-factory", " out/sf.json ").value(),
            "✅ org `software-factory` 已导出到 `out/sf.json`");
  const std::string exported = read_file(root() / "out/sf.json");
  EXPECT_EQ(exported, org_definition_json_text(root(), "").value());
  // Declared order: id first, the roles' keys as declared.
  EXPECT_TRUE(exported.starts_with("{\n  \"id\": \"software-factory\",\n  \"name\": \"开发\",\n  \"version\": 1,")) << exported;
  EXPECT_LT(exported.find("\"reports_to\""), exported.find("\"capabilities\""));
  EXPECT_EQ(import_org_definition_file(root(), "out/sf.json", Overwrite::Refuse).value(),
            "♻️ org `software-factory` 已存在且内容一致（幂等复用，未写入）");
  EXPECT_TRUE(import_org_definition_file(root(), "out/none.json", Overwrite::Refuse).error().starts_with("读取 "));

  // A folder of the path that links out of the project.
  zelt::testing::ScopedTempDir outside;
  fs::create_directory_symlink(outside.path(), root() / "link");
  EXPECT_EQ(export_org_definition(root(), "software-factory", "link/sf.json").error(), "path 必须是项目内相对路径");
  EXPECT_FALSE(fs::exists(outside.path() / "sf.json"));
}

TEST_F(OrgLifecycle, RolesAreFoundByIdOrNameInOneOrganisation) {
  ASSERT_TRUE(init_org(root(), "software-factory"));
  const auto builder = find_org_role(root(), "", " BUILDER ");
  ASSERT_TRUE(builder);
  EXPECT_EQ(builder->role_id, "builder");
  EXPECT_EQ(builder->agent, "developer");
  EXPECT_EQ(builder->worktree, "per_task");
  EXPECT_EQ(builder->capabilities, (std::vector<std::string>{"read", "write", "execute"}));
  EXPECT_EQ(find_org_role(root(), "software-factory", "reviewer")->role_id, "reviewer");
  EXPECT_FALSE(find_org_role(root(), "", " "));
  EXPECT_FALSE(find_org_role(root(), "ghost", "builder"));
  EXPECT_EQ(find_role_in_any_org(root(), "scout")->agent, "scout");

  // Within one role the id is compared before the name; across roles the first role wins.
  OrgDefinition org;
  org.roles = {OrgRole{.id = "a", .name = "Scout", .agent = "x"}, OrgRole{.id = "scout", .name = "S", .agent = "y"}};
  EXPECT_EQ(match_org_role(org, "scout")->agent, "x");

  // A blank agent is never found; two organisations with the same role find nothing.
  ASSERT_TRUE(import_org_definition(
      root(),
      R"({"id":"team-x","name":"X","coordinator":"lead","workspace":".zelt-agent/org/team-x",)"
      R"("roles":[{"id":"lead","name":"Lead","agent":"firstmate"},{"id":"builder","name":"B","agent":"developer"}]})",
      Overwrite::Refuse));
  EXPECT_FALSE(find_role_in_any_org(root(), "builder"));
  EXPECT_EQ(find_role_in_any_org(root(), "ops")->role_id, "ops");
  OrgDefinition blank = resolve_current_org(root(), "team-x").value();
  blank.roles[1].agent = " ";
  write_file(org_file("team-x"), org_definition_file_text(blank));
  EXPECT_FALSE(find_org_role(root(), "team-x", "builder"));
  EXPECT_EQ(find_role_in_any_org(root(), "builder")->agent, "developer");
}

TEST(OrgDeliverables, TheKindFollowsVerificationThenTheTestCommand) {
  const struct {
    const char* verification;
    const char* test_command;
    const char* kind;
  } cases[] = {
      {"docs", "make test", "docs"}, {" artifact ", "", "artifact"}, {"", "make test", "tests"},
      {" Tests ", "", "manual"},     {" Tests ", "ctest", "tests"},  {"", "   ", "manual"},
      {"manual", "ctest", "manual"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.verification);
    WorkItem item;
    item.verification = c.verification;
    item.test_command = c.test_command;
    EXPECT_EQ(deliverable_kind(item), c.kind);
  }
  EXPECT_EQ(template_read_error("/p/t.json", "denied"), "读取模板 /p/t.json 失败: denied");
}

}  // namespace
}  // namespace zelt::agent_org
