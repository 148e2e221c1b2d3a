#include "ai/tool_verify/write_level.hpp"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/tool_verify/path_scope.hpp"

namespace zelt::verify {
namespace {

using nlohmann::json;

TEST(WriteLevel, EachExtensionClassWithAndWithoutTestCommand) {
  const struct {
    const char* path;
    WriteLevel tested;
    WriteLevel untested;
  } cases[] = {
      {"src/Main.RS", WriteLevel::Code, WriteLevel::Script},
      {"lib/app.svelte", WriteLevel::Code, WriteLevel::Script},
      {"notes.MD", WriteLevel::Doc, WriteLevel::Doc},
      {"Makefile", WriteLevel::Asset, WriteLevel::Asset},
      {"archive.tar.gz", WriteLevel::Asset, WriteLevel::Asset},
      {".env", WriteLevel::Asset, WriteLevel::Asset},
      {"conf/app.env", WriteLevel::Config, WriteLevel::Config},
      {"data.json", WriteLevel::Config, WriteLevel::Config},
      {"deploy.sh", WriteLevel::Script, WriteLevel::Script},
      {"dir.d/README", WriteLevel::Asset, WriteLevel::Asset},
      {"page.HTML", WriteLevel::Doc, WriteLevel::Doc},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(classify_written_file_kind(c.path, TestCommand::Present), c.tested);
    EXPECT_EQ(classify_written_file_kind(c.path, TestCommand::Absent), c.untested);
  }
}

TEST(WriteLevel, ToolingPrefixesLowerScriptsToASmokeRun) {
  const std::vector<std::string> prefixes = {" /Scripts/ "};
  const struct {
    const char* path;
    WriteLevel level;
  } cases[] = {
      {"scripts/gen.py", WriteLevel::Script},
      {"src/scripts/gen.py", WriteLevel::Script},
      {"scriptsx/gen.py", WriteLevel::Code},
      {"SCRIPTS\\gen.py", WriteLevel::Script},
      {"scripts/lib.rs", WriteLevel::Code},  // not a tooling-script extension
      {"scripts/conf.json", WriteLevel::Config},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(write_needs_verification(c.path, TestCommand::Present, prefixes), c.level);
  }
  EXPECT_FALSE(path_under_any_prefix("scripts/gen.py", std::vector<std::string>{"  ", "/"}));
  EXPECT_EQ(normalize_path_text("A\\B/../C.TXT"), "a/b/../c.txt");
}

TEST(WriteLevel, TargetPathOfWritingToolsAndShellTargets) {
  const struct {
    const char* tool;
    const char* args;
    std::optional<std::string> target;
  } cases[] = {
      {"write_file", R"({"path":"src/a.rs"})", "src/a.rs"},
      {"write_file", R"({"file":"b.md"})", "b.md"},
      {"write_file", R"({"path":""})", std::nullopt},
      {"write_file", R"({"path":3,"file":"c.md"})", std::nullopt},  // a present path decides
      {"git", R"({"path":"x"})", "x"},                               // a file-writing catalogue tool
      {"web_search", R"({"path":"x"})", std::nullopt},
      {"no_such_tool", R"({"path":"x"})", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + c.args);
    EXPECT_EQ(tool_call_target_path(c.tool, json::parse(c.args)), c.target);
  }
  EXPECT_THAT(shell_write_targets_of_call("bg_shell", json{{"command", "echo hi > out.txt"}}),
              ::testing::ElementsAre("out.txt"));
  EXPECT_TRUE(shell_write_targets_of_call("write_file", json{{"command", "echo hi > out.txt"}}).empty());
  EXPECT_TRUE(shell_write_targets_of_call("bg_shell", json{{"command", 5}}).empty());
}

TEST(WriteLevel, ChangedLinesOfTheThreeWriteModes) {
  const struct {
    const char* args;
    std::uint64_t lines;
  } cases[] = {
      {R"({"path":"a.rs","content":"one\ntwo\nthree\n"})", 3},
      {R"({"path":"a.rs","content":"one\r\ntwo"})", 2},
      {R"({"path":"a.rs","content":""})", 0},
      {R"({"path":"a.rs","new_string":"x\ny","old_string":"z"})", 2},
      {R"({"path":"a.rs","new_string":"","old_string":"p\nq"})", 2},
      {R"({"path":"a.rs","old_string":"p"})", 1},
      {R"({"path":"","content":"one"})", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(count_changed_lines("write_file", json::parse(c.args)), c.lines);
  }
}

TEST(PathScope, ComparesWholeComponentsAfterLexicalNormalising) {
  const std::vector<std::string> src = {"src"};
  EXPECT_TRUE(path_within_any_prefix("src/x.rs", src));
  EXPECT_TRUE(path_within_any_prefix("./src/a/../b.rs", src));
  EXPECT_FALSE(path_within_any_prefix("src2/x.rs", src));
  EXPECT_FALSE(path_within_any_prefix("src/../x", src));
  EXPECT_FALSE(path_within_any_prefix("../src/x", src));
  EXPECT_TRUE(path_within_any_prefix("lib/x", std::vector<std::string>{"src", "lib/"}));
  EXPECT_EQ(write_prefix_refusal("src/../x", std::vector<std::string>{"src", "lib"}),
            "写入路径 `src/../x` 不在允许范围内。允许前缀：src, lib");
  EXPECT_EQ(write_prefix_refusal("anything", {}), std::nullopt);
}

}  // namespace
}  // namespace zelt::verify
