#include "ai/tool_catalog/registry/builtin_tool_catalog.hpp"

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "base/testing/source_root.hpp"

namespace zelt::tools {
namespace {

const ToolDef& entry(std::string_view name) {
  for (const auto& e : builtin_tool_catalog())
    if (e.name == name) return e;
  ADD_FAILURE() << "no entry " << name;
  return builtin_tool_catalog().front();
}

TEST(BuiltinToolCatalog, HoldsSixtyNineDistinctEntriesInCatalogueOrder) {
  const auto catalog = builtin_tool_catalog();
  ASSERT_EQ(catalog.size(), 69u);
  std::set<std::string_view> names;
  for (const auto& e : catalog) {
    names.insert(e.name);
    EXPECT_GE(e.name.size(), 3u) << e.name;
    EXPECT_LE(e.name.size(), 23u) << e.name;
    EXPECT_EQ(e.name.find_first_not_of("abcdefghijklmnopqrstuvwxyz_"), std::string_view::npos) << e.name;
  }
  EXPECT_EQ(names.size(), 69u);
  const struct {
    std::size_t position;
    std::string_view name;
  } fixed[] = {{1, "get_app_state"}, {11, "write_file"}, {16, "bg_shell"}, {25, "mcp_call"},
               {44, "git"},          {56, "product_help"}, {69, "vault_note"}};
  for (const auto& f : fixed) EXPECT_EQ(catalog[f.position - 1].name, f.name);
}

TEST(BuiltinToolCatalog, AttributeCountsMatchTheTable) {
  std::size_t kinds[5] = {}, risks[3] = {}, tiers[3] = {}, confirm = 0, up_to_standard = 0;
  for (const auto& e : builtin_tool_catalog()) {
    ++kinds[static_cast<int>(e.kind)];
    ++risks[static_cast<int>(e.risk)];
    ++tiers[static_cast<int>(e.tier)];
    confirm += e.confirm;
    up_to_standard += e.tier <= ToolTier::Standard;
  }
  EXPECT_EQ(kinds[0], 27u);
  EXPECT_EQ(kinds[1], 12u);
  EXPECT_EQ(kinds[2], 16u);
  EXPECT_EQ(kinds[3], 9u);
  EXPECT_EQ(kinds[4], 5u);
  EXPECT_EQ(risks[0], 30u);
  EXPECT_EQ(risks[1], 17u);
  EXPECT_EQ(risks[2], 22u);
  EXPECT_EQ(tiers[0], 17u);
  EXPECT_EQ(tiers[1], 30u);
  EXPECT_EQ(tiers[2], 22u);
  EXPECT_EQ(confirm, 36u);
  EXPECT_EQ(up_to_standard, 47u);
}

TEST(BuiltinToolCatalog, LabelsNameEveryAttribute) {
  const auto& shell = entry("bg_shell");
  EXPECT_EQ(tool_kind_label(shell.kind), "shell");
  EXPECT_EQ(tool_risk_label(shell.risk), "high");
  EXPECT_EQ(tool_tier_label(shell.tier), "standard");
  EXPECT_EQ(tool_confirm_label(shell.confirm), "confirm");
  const auto& app = entry("update_workflow");
  EXPECT_EQ(tool_kind_label(app.kind), "app_control");
  EXPECT_EQ(tool_risk_label(app.risk), "low");
  EXPECT_EQ(tool_tier_label(app.tier), "core");
  EXPECT_EQ(tool_confirm_label(app.confirm), "auto");
  EXPECT_EQ(tool_kind_label(entry("fetch_url").kind), "web_search");
  EXPECT_EQ(tool_kind_label(entry("git").kind), "write");
  EXPECT_EQ(tool_kind_label(entry("skill").kind), "read");
  EXPECT_EQ(tool_risk_label(entry("write_file").risk), "medium");
  EXPECT_EQ(tool_tier_label(entry("computer").tier), "extended");
}

TEST(BuiltinToolCatalog, SchemasSerialiseInByteOrderWithTheirOwnRequiredForm) {
  const struct {
    std::string_view name;
    const char* schema;
  } cases[] = {
      {"get_app_state", R"({"properties":{},"type":"object"})"},
      {"read_open_document",
       R"({"properties":{"limit":{"description":"行数上限","type":"integer"},"offset":{"description":"起始行号（0-based）","type":"integer"}},"type":"object"})"},
      {"read_image_file", R"({"properties":{"path":{"type":"string"}},"required":["path"],"type":"object"})"},
      {"open_file", R"({"properties":{"path":{"type":"string"}},"required":["path"],"type":"object"})"},
      {"open_project", R"({"properties":{"path":{"type":"string"}},"required":["path"],"type":"object"})"},
      {"terminal_command",
       R"({"properties":{"command":{"type":"string"},"purpose":{"description":"一句话说明这条命令要达成什么目的（显示在授权确认卡上，例如「拉取最新代码」「确认根盘是否只读」）","type":"string"}},"required":["command","purpose"],"type":"object"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(entry(c.name).parameters.dump(), c.schema);
  }
}

std::vector<std::string> property_names(std::string_view tool) {
  std::vector<std::string> names;
  for (const auto& [key, value] : entry(tool).parameters["properties"].items()) names.push_back(key);
  return names;
}

TEST(BuiltinToolCatalog, PropertiesAreListedSortedByBytes) {
  using Names = std::vector<std::string>;
  EXPECT_EQ(property_names("read_file"), (Names{"full", "limit", "offset", "path", "paths", "window_lines"}));
  EXPECT_EQ(property_names("invoke_extension"), (Names{"action", "extension_id"}));
  EXPECT_EQ(property_names("write_file"), (Names{"append", "content", "expected_occurrences", "new_string",
                                                 "old_string", "path", "rollback", "what_changes", "why_outside"}));
  EXPECT_EQ(property_names("run_shell_command"),
            (Names{"command", "purpose", "rollback", "what_changes", "why_outside"}));
  EXPECT_EQ(property_names("bg_shell"), (Names{"action", "command", "purpose", "rollback", "task_id", "wait_secs",
                                               "what_changes", "why_outside"}));
  const auto text = entry("bg_shell").parameters.dump();
  EXPECT_LT(text.find("\"properties\""), text.find("\"required\""));
  EXPECT_LT(text.find("\"required\""), text.rfind("\"type\""));
  EXPECT_EQ(entry("bg_shell").parameters["properties"]["action"].dump(),
            R"({"enum":["start","check","list","cancel"],"type":"string"})");
  EXPECT_EQ(entry("bg_shell").parameters["required"].dump(), R"(["action"])");
}

TEST(BuiltinToolCatalog, EmptyRequiredListAndMissingRequiredKeyStayDistinct) {
  const auto& read_file = entry("read_file").parameters;
  ASSERT_TRUE(read_file.contains("required"));
  EXPECT_EQ(read_file["required"].dump(), "[]");
  EXPECT_EQ(read_file["properties"]["paths"].dump(),
            R"({"description":"批量读取的路径列表（与 path 二选一）","items":{"type":"string"},"type":"array"})");
  EXPECT_FALSE(entry("get_app_state").parameters.contains("required"));
  EXPECT_FALSE(entry("read_open_document").parameters.contains("required"));
}

TEST(BuiltinToolCatalog, SharedParameterTextsAreWordForWordTheSame) {
  for (const char* key : {"why_outside", "what_changes", "rollback"}) {
    SCOPED_TRACE(key);
    const auto& text = entry("write_file").parameters["properties"][key]["description"];
    EXPECT_EQ(entry("run_shell_command").parameters["properties"][key]["description"], text);
    EXPECT_EQ(entry("bg_shell").parameters["properties"][key]["description"], text);
    EXPECT_FALSE(entry("terminal_command").parameters["properties"].contains(key));
  }
  EXPECT_EQ(entry("bg_shell").parameters["properties"]["purpose"]["description"],
            "action=start 时必填：一句话说明这条命令要达成什么目的（显示在授权确认卡上）");
  EXPECT_FALSE(entry("bg_shell").parameters["properties"].contains("cwd"));
  EXPECT_EQ(entry("write_file").description,
            "写入或修改项目内文件。path 必填；content=全文覆写，old_string+new_string=精确片段替换（推荐，可选 "
            "expected_occurrences 校验），append=追加。大内容分块写/追加，别一次塞超长导致参数截断；路径支持绝对路径、"
            "项目相对、~/、$HOME/。");
}

std::string read_golden(std::string_view name) {
  const auto path = ::zelt::testing::source_root() / "ai-core/ai/tool_catalog/registry" / "testdata" / "tool_schemas" /
                    (std::string(name) + ".json");
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The golden form of an entry: its name, Chinese description and parameter schema, serialised
// compactly with members in byte order, one line.
TEST(BuiltinToolCatalog, EveryEntryMatchesItsGoldenFile) {
  std::size_t golden_files = 0;
  for (const auto& file : std::filesystem::directory_iterator(
           ::zelt::testing::source_root() / "ai-core/ai/tool_catalog/registry" / "testdata" / "tool_schemas"))
    golden_files += file.path().extension() == ".json";
  EXPECT_EQ(golden_files, kBuiltinToolCount);
  for (const auto& e : builtin_tool_catalog()) {
    SCOPED_TRACE(e.name);
    const nlohmann::json function = {{"name", e.name}, {"description", e.description}, {"parameters", e.parameters}};
    EXPECT_EQ(function.dump() + "\n", read_golden(e.name));
  }
}

TEST(BuiltinToolCatalog, EveryEntryHasItsOwnTexts) {
  for (const auto& e : builtin_tool_catalog()) {
    SCOPED_TRACE(e.name);
    EXPECT_NE(e.description, e.name);
    EXPECT_GT(e.description.size(), 20u);
    EXPECT_EQ(e.parameters["type"], "object");
    EXPECT_TRUE(e.parameters["properties"].is_object());
    // No schema of the catalogue carries a default: defaults stand only in the texts.
    EXPECT_EQ(e.parameters.dump().find("\"default\":"), std::string::npos);
  }
}

TEST(BuiltinToolCatalog, ConcurrentFirstUsersGetTheOneTable) {
  const ToolDef* seen[2] = {};
  std::thread a([&] { seen[0] = builtin_tool_catalog().data(); });
  std::thread b([&] { seen[1] = builtin_tool_catalog().data(); });
  a.join();
  b.join();
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(seen[0], builtin_tool_catalog().data());
  EXPECT_EQ(builtin_tool_catalog_builds(), 1u);
}

}  // namespace
}  // namespace zelt::tools
