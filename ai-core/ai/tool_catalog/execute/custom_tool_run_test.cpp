// The command a custom tool's template gives for a call's arguments: both placeholder forms, the
// quoting of strings, and what stays as written.
#include "ai/tool_catalog/execute/custom_tool_run.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zelt::tools {
namespace {

TEST(CustomToolCommand, PlaceholdersTakeTheirArgumentsQuoted) {
  const nlohmann::json arguments = {{"text", "hi"},  {"quote", "it's"},       {"n", 3},           {"flag", true},
                                    {"none", nullptr}, {"list", {1, 2}},        {"inner", "{{n}}"}, {"path", "/a b"}};
  const struct {
    const char* command_template;
    const char* command;
  } cases[] = {
      {"echo {{text}}", "echo 'hi'"},
      {"echo {{quote}}", "echo 'it'\\''s'"},
      {"run --n {{n}} --flag={{flag}}", "run --n 3 --flag=true"},
      {"echo {{none}} {{list}} {{missing}}", "echo {{none}} {{list}} {{missing}}"},
      {"echo {{inner}}", "echo '{{n}}'"},
      {"ls {path} {n}", "ls '/a b' '3'"},
      {"echo {{}} {} {{text} {text}}", "echo {{}} {} {'hi' 'hi'}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command_template);
    EXPECT_EQ(build_custom_tool_command(c.command_template, arguments), c.command);
  }
  EXPECT_EQ(build_custom_tool_command("echo {{text}}", nlohmann::json::array()), "echo {{text}}");
}

}  // namespace
}  // namespace zelt::tools
