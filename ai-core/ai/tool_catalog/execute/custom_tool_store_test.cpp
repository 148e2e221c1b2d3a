#include "ai/tool_catalog/execute/custom_tool_store.hpp"

#include <fstream>
#include <future>
#include <iterator>
#include <thread>

#include <gtest/gtest.h>

#include "ai/config/log_lines_testing.hpp"
#include "ai/tool_catalog/execute/approved_tool_call.hpp"
#include "ai/tool_catalog/execute/dispatch_testing.hpp"
#include "ai/tool_catalog/execute/dispatch_tool_call.hpp"
#include "ai/tool_catalog/execute/tools_in_flight.hpp"
#include "ai/tool_catalog/registry/tool_def_lists.hpp"
#include "ai/tool_catalog/registry/tool_request_defs.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::tools {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::ScopedDispatchServices;
using testing::shown;

const json kObjectSchema = {{"type", "object"}, {"properties", {{"path", {{"type", "string"}}}}}};

CustomTool user_tool(std::string name, std::string command = "echo {path}") {
  return CustomTool{std::move(name), "a user tool", kObjectSchema, std::move(command), std::nullopt};
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> registered_names() {
  std::vector<std::string> names;
  visit_custom_tools([&](std::span<const CustomTool> tools) {
    for (const auto& tool : tools) names.push_back(tool.name + (tool.source ? "@" + *tool.source : ""));
  });
  return names;
}

// Each test has its own data folder, an empty registry and no plugin source.
class CustomToolStore : public ::testing::Test {
 protected:
  CustomToolStore() : data_("ZELT_DATA_DIR", dir_.path().string()) {
    (void)replace_custom_tools({});
    install_plugin_tool_source({});
  }
  ~CustomToolStore() override {
    (void)replace_custom_tools({});
    install_plugin_tool_source({});
  }
  void plugins(std::vector<PluginToolDeclaration> declared) {
    install_plugin_tool_source([declared] { return declared; });
  }

  // First: the log's file is fixed at the first line, and this folder lives for the whole run.
  config::testing::LogLines log_;
  zelt::testing::ScopedTempDir dir_;
  zelt::testing::ScopedEnv data_;
};

TEST_F(CustomToolStore, TheFileHoldsTheUserToolsPrettyWithoutSourceAndReadsBack) {
  CustomTool plugin = user_tool("from_plugin");
  plugin.source = "plugin:acme";
  CustomTool sourced = user_tool("sourced");
  sourced.source = "plug";  // shorter than "plugin:": a user tool
  ASSERT_TRUE(save_custom_tools({user_tool("first"), plugin, sourced}));

  EXPECT_EQ(read_text(custom_tools_path()),
            "[\n  {\n    \"name\": \"first\",\n    \"description\": \"a user tool\",\n    \"parameters\": {\n"
            "      \"properties\": {\n        \"path\": {\n          \"type\": \"string\"\n        }\n      },\n"
            "      \"type\": \"object\"\n    },\n    \"command_template\": \"echo {path}\"\n  },\n  {\n"
            "    \"name\": \"sourced\",\n    \"description\": \"a user tool\",\n    \"parameters\": {\n"
            "      \"properties\": {\n        \"path\": {\n          \"type\": \"string\"\n        }\n      },\n"
            "      \"type\": \"object\"\n    },\n    \"command_template\": \"echo {path}\",\n    \"source\": \"plug\"\n  }\n]");
  auto loaded = load_custom_tools();
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(*loaded, (std::vector<CustomTool>{user_tool("first"), sourced}));
}

TEST_F(CustomToolStore, AMissingFileIsNoToolsAndABrokenOneIsTold) {
  EXPECT_EQ(load_custom_tools(), std::vector<CustomTool>{});
  fs::create_directories(custom_tools_path().parent_path());
  std::ofstream(custom_tools_path()) << "[{\"name\": 3}]";
  auto broken = load_custom_tools();
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().starts_with("解析自定义工具失败: ")) << broken.error();
  fs::remove(custom_tools_path());
  fs::create_directories(custom_tools_path());
  auto unreadable = load_custom_tools();
  ASSERT_FALSE(unreadable);
  EXPECT_TRUE(unreadable.error().starts_with("读取自定义工具失败: ")) << unreadable.error();
}

TEST(CustomToolSchema, TheFirstBrokenRuleIsTold) {
  const struct {
    const char* parameters;
    std::optional<std::string> refusal;
  } cases[] = {
      {R"({"type":"object"})", std::nullopt},
      {R"({"type":"object","properties":{"a":{"type":"array","enum":[1]}}})", std::nullopt},
      {R"({"type":"object","properties":"not an object"})", std::nullopt},
      {R"("object")", "工具 `t` 的 parameters 必须是 JSON 对象"},
      {R"({"type":"Object"})", "工具 `t` 的 parameters.type 必须是 \"object\"，当前是 \"Object\""},
      {R"({"type":1})", "工具 `t` 的 parameters.type 必须是 \"object\"，当前是 \"\""},
      {R"({"type":"object","properties":{"a":"string"}})", "工具 `t` 的属性 `a` 定义必须是 JSON 对象，不能是裸字符串"},
      {R"({"type":"object","properties":{"a":{}}})",
       "工具 `t` 的属性 `a` 的 type 无效: \"\"。合法值: string/number/integer/boolean/array/object"},
      {R"({"type":"object","properties":{"a":{"type":"text"}}})",
       "工具 `t` 的属性 `a` 的 type 无效: \"text\"。合法值: string/number/integer/boolean/array/object"},
      {R"({"type":"object","properties":{"a":{"type":"string","enum":"x"}}})", "工具 `t` 的属性 `a` 的 enum 必须是数组"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.parameters);
    EXPECT_EQ(validate_custom_tool_schema(json::parse(c.parameters), "t"), c.refusal);
  }
}

TEST_F(CustomToolStore, RegisteringReplacesByNameAtTheEndAndEmptiesTheToolListCaches) {
  ASSERT_TRUE(register_custom_tool(user_tool("alpha")));
  ASSERT_TRUE(register_custom_tool(user_tool("beta")));
  const auto generation = tool_def_cache_generation();
  ASSERT_TRUE(register_custom_tool(user_tool("alpha", "ls {path}")));
  EXPECT_GT(tool_def_cache_generation(), generation);
  EXPECT_EQ(registered_names(), (std::vector<std::string>{"beta", "alpha"}));
  EXPECT_EQ(find_custom_tool("alpha")->command_template, "ls {path}");
  EXPECT_EQ(load_custom_tools()->back().command_template, "ls {path}");

  // The next request's tool list shows the change.
  auto names = [] {
    std::vector<std::string> found;
    const auto list = tool_defs_for_request(ToolTier::Standard, false);
    for (const auto& definition : list.value())
      if (auto name = tool_definition_name(definition)) found.emplace_back(*name);
    return found;
  };
  auto before = names();
  EXPECT_NE(std::find(before.begin(), before.end(), "beta"), before.end());
  ASSERT_TRUE(unregister_custom_tool("beta"));
  auto after = names();
  EXPECT_EQ(std::find(after.begin(), after.end(), "beta"), after.end());
  EXPECT_NE(std::find(after.begin(), after.end(), "alpha"), after.end());
}

TEST_F(CustomToolStore, RefusalsLeaveTheRegistryAndTheFileAsTheyWere) {
  ASSERT_TRUE(register_custom_tool(user_tool("kept")));
  DispatchServices scanning;
  scanning.scan_dangerous_command = [](std::string_view command) -> std::optional<std::string> {
    if (command.find("rm -rf") != std::string_view::npos) return std::string("命令模板含可疑片段「rm -rf」");
    return std::nullopt;
  };
  ScopedDispatchServices services(std::move(scanning));

  CustomTool bad_schema = user_tool("bad");
  bad_schema.parameters = {{"type", "array"}};
  const struct {
    CustomTool tool;
    std::string refusal;
  } cases[] = {
      {bad_schema, "工具 `bad` 的 parameters.type 必须是 \"object\"，当前是 \"array\""},
      {user_tool("wipe", "rm -rf {path}"), "命令模板含可疑片段「rm -rf」"},
      // A catalogue name, canonical or older, would reach providers twice.
      {user_tool("read_file"), "工具名 `read_file` 是内置工具，不能注册为自定义工具（请换一个名字）"},
      {user_tool("list_backups"), "工具名 `list_backups` 是内置工具，不能注册为自定义工具（请换一个名字）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool.name);
    EXPECT_EQ(register_custom_tool(c.tool), std::unexpected(c.refusal));
  }
  EXPECT_EQ(unregister_custom_tool("nope"), std::unexpected(std::string("未找到自定义工具: nope")));

  // A save that fails (a folder where the file goes) changes nothing either.
  fs::remove(custom_tools_path());
  fs::create_directories(custom_tools_path() / "x");
  auto failed = register_custom_tool(user_tool("new"));
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("写入失败: ")) << failed.error();
  EXPECT_FALSE(unregister_custom_tool("kept"));
  EXPECT_EQ(registered_names(), std::vector<std::string>{"kept"});
  fs::remove_all(custom_tools_path());
}

TEST_F(CustomToolStore, PluginToolsReplaceUserToolsInTheRegistryButNeverReachTheFile) {
  ASSERT_TRUE(register_custom_tool(user_tool("shared")));
  ASSERT_TRUE(register_custom_tool(user_tool("mine")));
  plugins({{"shared", "the plugin's", "plugin-run {path}", kObjectSchema, "acme"},
           {"broken", "bad schema", "x", json::array(), "acme"},
           {"read_file", "a catalogue name", "x", kObjectSchema, "acme"},
           {"extra", "another", "extra-run", kObjectSchema, "tools"}});
  EXPECT_EQ(reload_plugin_tools(), "已加载 2 个工具插件。");

  EXPECT_EQ(registered_names(), (std::vector<std::string>{"mine", "shared@plugin:acme", "extra@plugin:tools"}));
  const auto stored = load_custom_tools();
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->size(), 2u);
  EXPECT_EQ((*stored)[0], user_tool("shared"));

  // A user registration rewrites the file without the plugin tools; removing a plugin-only tool
  // takes it out of the registry.
  ASSERT_TRUE(register_custom_tool(user_tool("later")));
  ASSERT_TRUE(unregister_custom_tool("extra"));
  EXPECT_EQ(registered_names(), (std::vector<std::string>{"mine", "shared@plugin:acme", "later"}));
  // The user's own "shared", hidden by the plugin's, stays in the file.
  EXPECT_EQ(load_custom_tools(), (std::vector<CustomTool>{user_tool("mine"), user_tool("later"), user_tool("shared")}));
  EXPECT_EQ(read_text(custom_tools_path()).find("plugin:"), std::string::npos);
}

TEST_F(CustomToolStore, WithoutAFileAReloadLeavesExactlyThePluginTools) {
  plugins({{"p1", "d", "run", kObjectSchema, "acme"}});
  auto count = reload_custom_tools();
  ASSERT_TRUE(count);
  EXPECT_EQ(*count, 1u);
  EXPECT_EQ(registered_names(), std::vector<std::string>{"p1@plugin:acme"});
}

TEST_F(CustomToolStore, AReloadWaitsForTheCallInFlightThenSwapsAnyway) {
  const auto& log = log_;
  plugins({{"p1", "d", "run", kObjectSchema, "acme"}});
  {
    ToolInFlight held;
    ASSERT_TRUE(reload_plugin_tools(ReloadWait{.step = std::chrono::milliseconds(1), .limit = std::chrono::milliseconds(30)}));
  }
  EXPECT_EQ(log.count("插件热重载：仍有 1 个工具进行中，超时后强制换表"), 1u);
  EXPECT_EQ(registered_names(), std::vector<std::string>{"p1@plugin:acme"});

  // A call that ends during the wait lets the reload go on without the warning.
  plugins({});
  auto in_flight = std::make_unique<ToolInFlight>();
  auto reload = std::async(std::launch::async, [] { return reload_plugin_tools(ReloadWait{.step = std::chrono::milliseconds(1)}); });
  in_flight.reset();
  ASSERT_TRUE(reload.get());
  EXPECT_EQ(log.count("超时后强制换表"), 1u);
  EXPECT_TRUE(registered_names().empty());
}

TEST_F(CustomToolStore, TheApprovedOperationsRegisterAndRemoveThenTheToolRunsThroughTheFallback) {
  register_custom_tool_operation_bodies();
  std::vector<std::string> commands;
  DispatchServices recording;
  recording.run_custom_tool_command = [&](std::string_view command, const ToolContext&) -> std::expected<std::string, std::string> {
    commands.emplace_back(command);
    return std::string("ran");
  };
  ScopedDispatchServices services(std::move(recording));
  config::AiConfig config;
  config.permissions.file.write = true;
  config.permissions.system.shell = true;
  ToolContext context;
  context.config = std::make_shared<const config::AiConfig>(config);
  std::vector<chat::AppAction> actions;
  const json registration = {{"action", "register"},
                             {"name", "greet"},
                             {"description", "says hello"},
                             {"parameters", kObjectSchema},
                             {"command_template", "echo hello {path}"}};
  EXPECT_EQ(shown(execute_approved_tool_call("custom_tool", registration, context, actions)),
            "ok ✅ 自定义工具 `greet` 已注册，后续对话可调用");
  EXPECT_EQ(shown(execute_approved_tool_call("custom_tool", {{"action", "register"}, {"name", "x"}}, context, actions)),
            "Other 缺少 `description`");

  EXPECT_EQ(shown(dispatch_tool_call("greet", {{"path", "it's"}}, context)), "ok ran");
  EXPECT_EQ(commands, std::vector<std::string>{R"(echo hello 'it'\''s')"});

  EXPECT_EQ(shown(execute_approved_tool_call("custom_tool", {{"action", "unregister"}, {"name", "greet"}}, context, actions)),
            "ok ✅ 自定义工具 `greet` 已移除");
  EXPECT_EQ(shown(execute_approved_tool_call("custom_tool", {{"action", "unregister"}, {"name", "greet"}}, context, actions)),
            "Other 未找到自定义工具: greet");
  EXPECT_TRUE(actions.empty());
}

}  // namespace
}  // namespace zelt::tools
