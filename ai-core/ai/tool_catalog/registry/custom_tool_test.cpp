#include "ai/tool_catalog/registry/custom_tool.hpp"

#include <gtest/gtest.h>

#include "ai/tool_catalog/registry/tool_def_lists.hpp"
#include "ai/tool_catalog/registry/tool_registry_testing.hpp"
#include "base/testing/record_reads.hpp"

namespace zelt::tools {
namespace {

using nlohmann::json;
using testing::custom_tool;
using testing::ScopedCustomTools;

TEST(CustomToolRecord, ReadsAndWritesItsFiveKeys) {
  const auto tool = record::from_text<CustomTool>(
      R"({"name":"t","description":"d","parameters":{"type":"object"},"command_template":"echo {x}","extra":1})");
  ASSERT_TRUE(tool) << tool.error().message;
  EXPECT_EQ(tool->name, "t");
  EXPECT_EQ(tool->parameters, json({{"type", "object"}}));
  EXPECT_FALSE(tool->source);
  EXPECT_EQ(record::to_json(*tool).dump(),
            R"({"command_template":"echo {x}","description":"d","name":"t","parameters":{"type":"object"}})");
  auto plugin = *tool;
  plugin.source = "plugin:p1";
  EXPECT_EQ(record::to_json(plugin)["source"], "plugin:p1");
  const auto missing = record::from_text<CustomTool>(R"({"name":"t","description":"d","parameters":{}})");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message.find("missing field `command_template`"), std::string::npos) << missing.error().message;
}

TEST(CustomToolRecord, TheSourceMayBeLeftOutAndTheParametersMayBeNull) {
  const CustomTool four{"t", "d", json(nullptr), "echo", std::nullopt};
  const struct {
    const char* text;
    std::optional<CustomTool> expected;
    const char* error;
  } cases[] = {
      // The array form a user may write by hand: four values, no source.
      {R"(["t", "d", null, "echo"])", four, ""},
      {R"({"name":"t","description":"d","parameters":null,"command_template":"echo","source":null})", four, ""},
      {R"(["t", "d", null, "echo", "plugin:p"])", CustomTool{"t", "d", json(nullptr), "echo", "plugin:p"}, ""},
      {R"(["t", "d", null])", std::nullopt,
       "invalid length 3, expected struct CustomTool with 5 elements at line 1 column 16"},
      {R"({"name":"t","description":"d","command_template":"echo"})", std::nullopt,
       "missing field `parameters` at line 1 column 56"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    zelt::testing::expect_read_or_refusal(record::from_text<CustomTool>(c.text), c.expected, c.error);
  }
  EXPECT_TRUE(record::from_text<CustomTool>(record::to_text_pretty(four))->parameters.is_null());
}

TEST(CustomToolRecord, PluginIds) {
  const struct {
    std::optional<std::string> source;
    std::optional<std::string_view> id;
  } cases[] = {{std::nullopt, std::nullopt},    {"user", std::nullopt},       {"plugin:", std::nullopt},
               {"plugin:   ", std::nullopt},    {"plugin:p1", "p1"},          {"plugin: \tp1 \n", "p1"},
               {"Plugin:p1", std::nullopt},     {"plugin:a b", "a b"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source.value_or("(none)"));
    EXPECT_EQ(custom_tool_plugin_id(custom_tool("t", c.source)), c.id);
  }
}

TEST(CustomToolRegistry, FindsCopiesInRegistrationOrderAndInvalidatesOnEveryChange) {
  const auto before = tool_def_cache_generation();
  ScopedCustomTools tools({custom_tool("a"), custom_tool("b")});
  EXPECT_EQ(tool_def_cache_generation(), before + 1);
  auto found = find_custom_tool("b");
  ASSERT_TRUE(found);
  found->description = "changed";
  EXPECT_EQ(find_custom_tool("b")->description, "custom b");
  EXPECT_FALSE(find_custom_tool("B"));
  std::vector<std::string> order;
  EXPECT_TRUE(visit_custom_tools([&](std::span<const CustomTool> registered) {
    for (const auto& t : registered) order.push_back(t.name);
  }));
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(update_custom_tools([](std::vector<CustomTool>& registered) { registered.pop_back(); }));
  EXPECT_EQ(tool_def_cache_generation(), before + 2);
  EXPECT_FALSE(find_custom_tool("b"));
}

}  // namespace
}  // namespace zelt::tools
