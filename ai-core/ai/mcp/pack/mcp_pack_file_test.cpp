// Pack files: only the servers are kept, and a bad entry fails the whole pack.
#include "ai/mcp/pack/mcp_pack_file.hpp"

#include <optional>

#include <gtest/gtest.h>

#include "base/record/yaml_reader.hpp"
#include "base/testing/record_reads.hpp"

namespace zelt::mcp {
namespace {

McpPackFile pack_file_with_fs() {
  config::McpServerConfig fs;
  fs.name = "fs";
  fs.command = "npx";
  return McpPackFile{{fs}};
}

TEST(McpPackFile, KeepsTheServersAndSkipsEveryOtherKey) {
  const struct {
    const char* text;
    std::optional<McpPackFile> expected;
    const char* error;
  } cases[] = {
      {"{}", McpPackFile{}, ""},
      {"[]", McpPackFile{}, ""},
      {R"({"id": "p", "description": "d", "agent_id": "a", "enabled": true, "schedule": {"cron": "* * * * *"}})",
       McpPackFile{}, ""},
      {R"({"servers": [{"name": "fs", "command": "npx"}]})", pack_file_with_fs(), ""},
      {R"([[{"name": "fs", "command": "npx"}]])", pack_file_with_fs(), ""},
      {R"({"servers": [{}]})", std::nullopt, "missing field `name` at line 1 column 15"},
      {R"({"servers": null})", std::nullopt, "invalid type: null, expected a sequence at line 1 column 16"},
      {R"({"servers": "fs"})", std::nullopt, "invalid type: string \"fs\", expected a sequence at line 1 column 16"},
      {R"({"servers": [], "servers": []})", std::nullopt, "duplicate field `servers` at line 1 column 25"},
      {R"({"servers": [{"name": "x", "transport": "SSE"}]})", std::nullopt,
       "unknown variant `SSE`, expected one of `auto`, `http`, `sse` at line 1 column 45"},
      {"[[], []]", std::nullopt, "trailing characters at line 1 column 6"},
      {"7", std::nullopt, "invalid type: integer `7`, expected struct McpPackFile at line 1 column 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    zelt::testing::expect_read_or_refusal(mcp_pack_file_from_json(c.text), c.expected, c.error);
  }
}

TEST(McpPackFile, AYamlPackReadsIntoTheSameRecord) {
  const auto pack = record::from_yaml<McpPackFile>("description: tools\nservers:\n  - name: fs\n    command: npx\n");
  ASSERT_TRUE(pack) << pack.error().message;
  EXPECT_EQ(*pack, pack_file_with_fs());
}

}  // namespace
}  // namespace zelt::mcp
