// The structural forms of the catalogue's parameter schemas that callers and models rely on: the
// required list present, empty or absent, enumeration orders, nested items and object schemas,
// bounds, the one union type and the number types.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "ai/config/report_settings.hpp"
#include "ai/tool_catalog/registry/builtin_tool_catalog.hpp"

namespace zelt::tools {
namespace {

using json = nlohmann::json;

const ToolDef& entry(std::string_view name) {
  for (const auto& e : builtin_tool_catalog())
    if (e.name == name) return e;
  ADD_FAILURE() << "no entry " << name;
  return builtin_tool_catalog().front();
}

struct Form {
  std::string_view tool;
  const char* pointer;   // into the parameter schema
  const char* expected;  // compact JSON; null: the member is absent
};

void expect_forms(std::initializer_list<Form> forms) {
  for (const auto& form : forms) {
    SCOPED_TRACE(std::string(form.tool) + " " + form.pointer);
    const auto& schema = entry(form.tool).parameters;
    const json::json_pointer pointer(form.pointer);
    if (!form.expected) {
      EXPECT_FALSE(schema.contains(pointer));
      continue;
    }
    ASSERT_TRUE(schema.contains(pointer));
    EXPECT_EQ(schema.at(pointer).dump(), form.expected);
  }
}

TEST(CatalogEntries, RequiredListsArePresentEmptyOrAbsentAsEachToolHasThem) {
  expect_forms({
      {"memory_search", "/required", R"(["query"])"},
      {"memory_fetch", "/required", nullptr},
      {"memory_note", "/required", R"(["type","summary"])"},
      {"ask_user", "/required", R"(["question","assumed_default"])"},
      {"update_workflow", "/required", R"(["mode","action"])"},
      {"get_diagnostics", "/required", nullptr},
      {"run_project_tests", "/required", nullptr},
      {"list_symbols", "/required", nullptr},
      {"mcp_call", "/required", R"(["server","tool"])"},
      {"fetch_url", "/required", R"(["url"])"},
      {"download_file", "/required", R"(["url"])"},
      {"copy_website", "/required", R"(["url"])"},
      {"search", "/required", R"(["action","query"])"},
      {"worktree", "/required", R"(["action","agent_id"])"},
      {"read_logs", "/required", "[]"},
      {"report_issue", "/required", R"(["summary"])"},
      {"capture_screen", "/required", "[]"},
      {"product_help", "/required", "[]"},
      {"rollback_config", "/required", "[]"},
      {"config_schema", "/required", "[]"},
      {"apply_config_plan", "/required", R"(["changes"])"},
      {"database", "/required", R"(["action","sql"])"},
      {"custom_tool", "/required", R"(["action","name"])"},
      {"vault_note", "/required", R"(["id","note"])"},
      {"generate_password", "/required", nullptr},
  });
  EXPECT_EQ(entry("get_diagnostics").parameters.dump(), R"({"properties":{},"type":"object"})");
  EXPECT_EQ(entry("memory_search").parameters, entry("memory_knowledge_search").parameters);
}

TEST(CatalogEntries, EnumerationsKeepTheirOrder) {
  expect_forms({
      {"memory_note", "/properties/type/enum",
       R"(["preference","lesson","pattern","fact","decision","convention","config","pitfall","goal","workflow","general"])"},
      {"memory_note", "/properties/knowledge_scope/enum", R"(["general","project"])"},
      {"memory_note", "/properties/note_scope/enum", R"(["project","general"])"},
      {"update_workflow", "/properties/mode/enum", R"(["plan","task"])"},
      {"update_workflow", "/properties/action/enum", nullptr},
      {"web_search", "/properties/provider/enum",
       R"(["duckduckgo","brave","bing","google","serper","deepseek","arxiv","semantic_scholar","pubmed"])"},
      {"fetch_url", "/properties/cache/enum", R"(["auto","bypass","only"])"},
      {"list_resources", "/properties/tier/enum", R"(["core","standard","extended"])"},
      {"checkpoint", "/properties/action/enum", R"(["create","list","preview","restore","cleanup"])"},
      {"delegate", "/properties/sub_action/enum", R"(["list","steer","stop","resume"])"},
      {"memory_admin", "/properties/sub_action/enum", R"(["list","archive","restore","delete","delete_many"])"},
      {"report_issue", "/properties/severity/enum", R"(["low","medium","high","critical"])"},
      {"forge", "/properties/action/enum",
       R"(["list","get","comment","assign","set_state","create","create_repo","create_pr","edit_issue","delete_issue"])"},
      {"notebook", "/properties/action/enum",
       R"(["create","new","add_cell","set_cell","remove_cell","run_cell","run_all","interrupt","summary","export"])"},
      {"notebook", "/properties/kind/enum", nullptr},
      {"browser", "/properties/sub_action/enum",
       R"(["click","click_xy","type","press","scroll","open","search","read","back","human_help","screenshot"])"},
      {"media", "/properties/sub_action/enum", R"(["tts","transcribe"])"},
      {"automation", "/properties/priority/enum", R"(["high","normal","low"])"},
      {"automation", "/properties/sub_action/enum",
       R"(["enable","disable","pause","resume","cancel","preempt","delete","run_now","clear_checkpoint"])"},
      {"agent_org", "/properties/mode/enum", R"(["report"])"},
      {"view_setting", "/properties/mode/enum", nullptr},
      {"document_io", "/properties/mode/enum", nullptr},
      {"generate_password", "/properties/hash/enum", R"(["none","md5","sha256","bcrypt","argon2"])"},
  });
  EXPECT_EQ(entry("agent_org").parameters["properties"]["action"]["enum"].size(), 43u);
  EXPECT_EQ(entry("self_evolution").parameters["properties"]["action"]["enum"].size(), 17u);
  EXPECT_EQ(entry("computer").parameters["properties"]["action"]["enum"].size(), 16u);
}

TEST(CatalogEntries, NestedItemsAndObjectsHaveTheirOwnSchemas) {
  expect_forms({
      {"batch_tools", "/properties/calls/items", R"({"type":"object"})"},
      {"mcp_call", "/properties/arguments", R"({"description":"工具参数 JSON","type":"object"})"},
      {"memory_admin", "/properties/ids/items", R"({"type":"integer"})"},
      {"ask_user", "/properties/options/items", R"({"type":"string"})"},
      {"delegate", "/properties/budget",
       R"({"description":"delegate：可选单次委派预算（只收紧全局上限）","properties":{"max_calls":{"description":"本次委派最多工具调用数","minimum":1,"type":"integer"},"max_context_pct":{"description":"请求前上下文预检阈值（窗口百分比，默认 90；多页调研不要降到 60 以下，否则工具结果可能被压到 1KB）","maximum":90,"minimum":20,"type":"integer"},"max_rounds":{"description":"本次委派最多工具轮次（多页/多站调研建议≥16，小任务才收紧）","minimum":1,"type":"integer"}},"type":"object"})"},
      {"workflow", "/properties/json/properties", nullptr},
      {"notebook", "/properties/cells/items/required", R"(["source"])"},
      {"notebook", "/properties/cells/items/properties/kind/enum", R"(["code","markdown"])"},
      {"automation", "/properties/notify/items",
       R"({"enum":["status_bar","log","telegram","discord","email"],"type":"string"})"},
      {"automation", "/properties/escalate_to/items", R"({"type":"string"})"},
      {"automation", "/properties/budget/properties", nullptr},
      {"automation", "/properties/watch/properties", nullptr},
      {"automation", "/properties/workflow_id", R"({"type":"string"})"},
      {"agent_org", "/properties/members/items",
       R"({"properties":{"agent":{"type":"string"},"name":{"type":"string"},"role_id":{"type":"string"}},"required":["agent"],"type":"object"})"},
      {"agent_org", "/properties/metrics",
       R"({"description":"report：回测/收益指标（写入 Metrics JSON 块）","type":"object"})"},
      {"apply_config_plan", "/properties/changes/items/required", R"(["path","value"])"},
      {"self_evolution", "/properties/edits/items/required", R"(["field","value"])"},
      {"self_evolution", "/properties/edits/items/properties/value/description",
       R"("编辑后的值（JSON 字面量，如 0.3 / true / \"high\"）")"},
      {"manage_profile", "/properties/description",
       R"({"description":"agent_create/update：一句话描述","type":"string"})"},
      {"custom_tool", "/properties/parameters/properties", nullptr},
  });
}

TEST(CatalogEntries, TypesAndBoundsAreTheSchemasOwn) {
  expect_forms({
      {"automation", "/properties/once_at/type", R"(["string","integer"])"},
      {"memory_note", "/properties/supersedes/type", R"("integer")"},
      {"browser", "/properties/x/type", R"("number")"},
      {"computer", "/properties/y/type", R"("number")"},
      {"computer", "/properties/num_clicks",
       R"({"description":"CLICK click count (1-3); default 1","maximum":3,"minimum":1,"type":"integer"})"},
      {"agent_org", "/properties/confidence/type", R"("number")"},
      {"agent_org", "/properties/top_k/type", R"("integer")"},
      {"email", "/properties/uid/type", R"("string")"},
      {"copy_website", "/properties/depth", R"({"description":"递归深度，默认 2，最大 5","type":"integer"})"},
      {"worktree", "/properties/max_chars/minimum", nullptr},
      {"download_file", "/properties/allow_insecure", nullptr},
      {"backup", "/properties/name", nullptr},
  });
}

TEST(CatalogEntries, PlaceholdersOfTheTextsAreFilledWithOurOwnWords) {
  EXPECT_NE(entry("report_issue").description.find("默认 " + config::default_report_recipient() + "）"),
            std::string_view::npos);
  EXPECT_TRUE(entry("capture_screen").description.starts_with("桌面截屏（屏幕截图 阶段 2，需用户确认）"));
  EXPECT_NE(entry("computer").description.find("target=host 走宿主 键鼠输入 键鼠（"), std::string_view::npos);
  for (const auto& e : builtin_tool_catalog()) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(e.description.find("\" ["), std::string_view::npos);
  }
}

}  // namespace
}  // namespace zelt::tools
