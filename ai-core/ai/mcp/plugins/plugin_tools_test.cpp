// Plugin loading from a plugin tools folder written by the test: each step's reason in its order,
// the folder name rule, the audit line of each plugin loaded, required signatures, and the
// plugins becoming custom tools of the registry.
#include "ai/mcp/plugins/plugin_tools.hpp"

#include <algorithm>
#include <map>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "ai/mcp/plugins/plugin_signature.hpp"
#include "ai/mcp/plugins/plugin_test_support.hpp"
#include "ai/sandbox/exec_audit.hpp"
#include "ai/tool_catalog/execute/custom_tool_store.hpp"
#include "ai/tool_catalog/registry/custom_tool.hpp"

namespace zelt::mcp {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using zelt::testing::ScopedEnv;

std::vector<std::string> plugin_load_dirs(const std::vector<LoadedPlugin>& plugins) {
  auto dirs = installed_plugin_dirs(plugins);
  std::ranges::sort(dirs);
  return dirs;
}

// The details of the audit's "plugin_load" lines, by plugin name.
std::map<std::string, std::string> plugin_load_audits() {
  std::map<std::string, std::string> details;
  std::istringstream lines(zelt::testing::read_file(sandbox::exec_audit_path()));
  for (std::string line; std::getline(lines, line);) {
    const json entry = json::parse(line);
    if (entry["kind"] == "plugin_load") details[entry["name"]] = entry["detail"];
  }
  return details;
}

class PluginLoading : public testing::PluginTest {};

TEST_F(PluginLoading, NoFolderGivesNothingAndSaysNothing) {
  EXPECT_TRUE(load_plugin_tools().empty());
  zelt::testing::write_file(plugin_tools_dir() / "notes.txt", "a plain file is no plugin");
  EXPECT_TRUE(load_plugin_tools().empty());
  EXPECT_EQ(log_.count("插件"), 0u);
}

TEST_F(PluginLoading, EachPluginStopsAtItsFirstReasonAndTheOthersLoad) {
  ScopedEnv secret("ZELT_PLUGIN_SIGNING_KEY", "s3cret");
  const std::string good_signature = keyed_plugin_digest("s3cret", "good", "run-good {{x}}");
  put_plugin("good", testing::PluginTest::manifest("good", "run-good {{x}}",
                                                   "signature = \"" + good_signature + "\"\nversion = \"2\"\n"));
  fs::create_directories(plugin_tools_dir() / "no-manifest");
  const struct {
    const char* dir;
    std::string toml;
    std::string reason;  // the beginning of the reason
  } cases[] = {
      {"no-manifest", "", "读 plugin.toml: No such file or directory"},
      {"bad-version", manifest("v", "run", "version = 1\n"), "解析 TOML: "},
      {"no-template", "name = \"t\"\ndescription = \"d\"\n", "解析 TOML: "},
      {"bad-json", manifest("j", "run", "parameters_json = '{\"type\":'\n"), "parameters_json: "},
      // The template check comes before the signature's, which would fail here.
      {"dollar", manifest("dollar", "echo $(id)", "signature = \"wrong\"\n"), "命令模板含可疑片段「$(」"},
      {"blank-template", manifest("blank", "  "), "命令模板为空"},
      {"bad-signature", manifest("s", "run", "signature = \"wrong\"\n"), "插件 `s` 签名不匹配（HMAC）"},
      {"my.plugin", manifest("dotted", "run"), "插件目录名非法: my.plugin"},
      {"my plugin", manifest("blank", "run"), "插件目录名非法: my plugin"},
      {"工具", manifest("chinese", "run"), "插件目录名非法: 工具"},
  };
  for (const auto& c : cases)
    if (!c.toml.empty()) put_plugin(c.dir, c.toml);

  const auto loaded = load_plugin_tools();
  ASSERT_EQ(plugin_load_dirs(loaded), std::vector<std::string>{"good"});
  EXPECT_EQ(loaded[0].name, "good");
  EXPECT_EQ(loaded[0].command_template, "run-good {{x}}");
  EXPECT_TRUE(loaded[0].is_signed);
  EXPECT_EQ(loaded[0].parameters, (json{{"type", "object"}, {"properties", json::object()}}));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dir);
    EXPECT_EQ(log_.count(fmt::format("跳过插件 {}: {}", (plugin_tools_dir() / c.dir).string(), c.reason)), 1u);
  }
  EXPECT_EQ(plugin_load_audits(), (std::map<std::string, std::string>{{"good", "dir=good signed=true tpl=run-good {{x}}"}}));
}

TEST_F(PluginLoading, TheAuditShowsTwoHundredCharactersOfATemplate) {
  const std::string exact = "echo " + std::string(195, 'a');
  const std::string longer = "echo " + std::string(196, 'b');
  put_plugin("exact", manifest("exact", exact, "signature = \"\"\n"));
  put_plugin("longer", manifest("longer", longer));
  const auto loaded = load_plugin_tools();
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_FALSE(loaded[0].is_signed || loaded[1].is_signed) << "an empty signature is no signature";
  const auto audits = plugin_load_audits();
  EXPECT_EQ(audits.at("exact"), "dir=exact signed=false tpl=" + exact);
  EXPECT_EQ(audits.at("longer"), "dir=longer signed=false tpl=" + longer.substr(0, 200) + "…");
}

TEST_F(PluginLoading, RequiredSignaturesSkipTheUnsignedOnly) {
  ScopedEnv secret("ZELT_PLUGIN_SIGNING_KEY", "s3cret");
  put_plugin("unsigned", manifest("unsigned", "run"));
  put_plugin("signed", manifest("signed", "run", "signature = \"" + keyed_plugin_digest("s3cret", "signed", "run") + "\"\n"));
  EXPECT_EQ(load_plugin_tools().size(), 2u);

  const struct {
    const char* label;
    std::optional<std::string> variable;
    std::optional<std::string> settings;
  } required[] = {
      {"the variable", " YES ", std::nullopt},
      {"the settings file", std::nullopt, R"({"require_signed": true})"},
      {"a settings file that does not read", std::nullopt, R"({"require_signed": "no"})"},
  };
  for (const auto& c : required) {
    SCOPED_TRACE(c.label);
    ScopedEnv variable("ZELT_PLUGIN_REQUIRE_SIGNED", c.variable);
    if (c.settings) zelt::testing::write_file(data_.path() / "ai/plugins/settings.json", *c.settings);
    EXPECT_EQ(plugin_load_dirs(load_plugin_tools()), std::vector<std::string>{"signed"});
    EXPECT_GE(log_.count("跳过插件 " + (plugin_tools_dir() / "unsigned").string() +
                         ": 插件 `unsigned` 缺少 signature（Ed25519: ed25519:<hex> 或 HMAC digest）"),
              1u);
  }
}

TEST_F(PluginLoading, LoadedPluginsBecomeCustomToolsOfTheRegistry) {
  put_plugin("first", manifest("shared", "first {{text}}"));
  put_plugin("second", manifest("shared", "second {{text}}"));
  put_plugin("schema", manifest("schemed", "run", "[parameters]\ntype = \"object\"\nrequired = [\"x\"]\n"
                                                  "[parameters.properties.x]\ntype = \"integer\"\n"));
  // Loaded here, refused by the registry's schema check.
  put_plugin("stringly", manifest("stringly", "run", "parameters = \"object\"\n"));
  const auto loaded = load_plugin_tools();
  EXPECT_EQ(loaded.size(), 4u);

  (void)tools::replace_custom_tools({});
  install_plugin_tools();
  EXPECT_EQ(tools::reload_plugin_tools(), "已加载 2 个工具插件。");
  std::vector<std::string> registered;
  tools::visit_custom_tools([&](std::span<const tools::CustomTool> all) {
    for (const auto& tool : all) registered.push_back(tool.name + "@" + tool.source.value_or("-"));
  });
  // Of two plugins with one name the later one in the folder's order wins.
  const auto shared_dirs = std::ranges::find_if(loaded, [](const LoadedPlugin& p) { return p.name == "shared"; });
  const auto later = std::ranges::find_if(loaded.rbegin(), loaded.rend(), [](const LoadedPlugin& p) { return p.name == "shared"; });
  ASSERT_NE(shared_dirs, loaded.end());
  std::ranges::sort(registered);
  EXPECT_EQ(registered, (std::vector<std::string>{"schemed@plugin:schema", "shared@plugin:" + later->dir}));
  tools::install_plugin_tool_source({});
  (void)tools::replace_custom_tools({});
}

}  // namespace
}  // namespace zelt::mcp
