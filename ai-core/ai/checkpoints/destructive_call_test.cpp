#include "ai/checkpoints/destructive_call.hpp"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

namespace zelt::checkpoints {
namespace {

TEST(DestructiveCall, Commands) {
  struct Case {
    const char* command;
    bool destructive;
  } cases[] = {{"git status", false},
               {"GIT Reset --HARD origin/main", true},
               {"cd build && rm -r", false},  // "rm -r " needs the blank after it
               {"rm -r build", true},
               {"cd x && rm -rf", true},
               {"find . -delete", true},
               {"find . -name '*.o' -print; echo -delete", true},
               {"find . -name x", false},
               {"echo hi > /dev/sda", true},
               {"psql -c 'DROP TABLE users'", true},
               {"git restore src/a.cpp", true},
               {"   ", false},
               {"", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(is_destructive_command(c.command), c.destructive);
  }
}

TEST(DestructiveCall, ToolCalls) {
  using nlohmann::json;
  struct Case {
    const char* tool;
    json arguments;
    bool destructive;
  } cases[] = {{"bg_shell", {{"action", "start"}, {"command", "rm -rf x"}}, true},
               {"bg_shell", {{"command", "rm -rf x"}}, true},
               {"bg_shell", {{"action", 3}, {"command", "rm -rf x"}}, true},
               {"bg_shell", {{"action", "stop"}, {"command", "rm -rf x"}}, false},
               {"bg_shell", {{"action", "start"}, {"command", "ls"}}, false},
               {"database", {{"action", "execute"}, {"sql", "select 1"}}, true},
               {"database", {{"action", "query"}, {"sql", "drop table t"}}, false},
               {"write_file", {{"path", "/etc/x"}, {"why_outside", "needed"}}, true},
               {"write_file", {{"path", "/etc/x"}, {"why_outside", "  "}}, false},
               {"write_file", {{"path", "a"}}, false},
               {"terminal_command", {{"command", "git clean -fdx"}}, true},
               {"run_shell_command", {{"command", "ls"}, {"why_outside", "x"}}, true},
               {"run_shell_command", {{"command", 5}}, false},
               {"read_file", {{"command", "rm -rf /"}}, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + c.arguments.dump());
    EXPECT_EQ(is_destructive_tool_call(c.tool, c.arguments), c.destructive);
  }
}

}  // namespace
}  // namespace zelt::checkpoints
