#include "ai/tool_catalog/tool_record_keys.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zelt::tools {
namespace {

TEST(ToolRecordKeys, EveryKeyMatchesItsPositionOnly) {
  const struct {
    const char* record;
    std::size_t (*match)(std::string_view);
    std::vector<std::string_view> keys;
  } tables[] = {
      {"ToolCall", tool_call_field_from_str, {"id", "type", "function"}},
      {"FunctionCall", function_call_field_from_str, {"name", "arguments", "thought_signature"}},
      {"Skill", skill_field_ident,
       {"id", "name", "description", "system_prompt", "auto_allow_tools", "recommended_agents", "enabled", "tags",
        "source_path"}},
  };
  for (const auto& t : tables) {
    SCOPED_TRACE(t.record);
    for (std::size_t i = 0; i < t.keys.size(); ++i) {
      EXPECT_EQ(t.match(t.keys[i]), i) << t.keys[i];
      std::string upper(t.keys[i]);
      upper[0] = static_cast<char>(upper[0] - 'a' + 'A');
      EXPECT_EQ(t.match(upper), t.keys.size()) << upper;
      EXPECT_EQ(t.match(" " + std::string(t.keys[i])), t.keys.size());
    }
    EXPECT_EQ(t.match(""), t.keys.size());
  }
  // args is no key of these records; arguments is the function call's; type the tool call's only.
  EXPECT_EQ(function_call_field_from_str("args"), 3u);
  EXPECT_EQ(tool_call_field_from_str("arguments"), 3u);
  EXPECT_EQ(function_call_field_from_str("type"), 3u);
  EXPECT_EQ(skill_field_ident("name"), 1u);
  EXPECT_EQ(function_call_field_from_str("name"), 0u);
}

}  // namespace
}  // namespace zelt::tools
