// The MCP settings on both roads and in both forms: where the preset filesystem server appears, and
// how a failing server entry fails the record.
#include "ai/config/mcp_settings.hpp"

#include <gtest/gtest.h>

#include "ai/config/feature_records_testing.hpp"

namespace zelt::config {
namespace {

using testing::error_both;
using testing::read_both;

McpServerConfig named(std::string name) {
  McpServerConfig server;
  server.name = std::move(name);
  return server;
}

TEST(McpSettings, ThePresetServerStandsOnlyForAMissingList) {
  const McpServerConfig preset = default_mcp_filesystem_server();
  EXPECT_EQ(preset.name, "filesystem");
  EXPECT_EQ(preset.command, "npx");
  EXPECT_EQ(preset.args, (std::vector<std::string>{"-y", "@modelcontextprotocol/server-filesystem", "{workspace}"}));
  EXPECT_EQ(preset.url, "");
  EXPECT_EQ(preset.bearer_token, "");
  EXPECT_EQ(preset.transport, McpTransportKind::Auto);
  EXPECT_EQ(preset.max_parallel, 1u);

  const struct {
    const char* text;
    McpSettings expected;
  } cases[] = {
      {"{}", {false, true, false, {preset}}},
      {"[]", {false, true, false, {preset}}},
      {"[true]", {true, true, false, {preset}}},
      {R"({"enabled": true, "warm_on_start": true})", {true, true, true, {preset}}},
      {R"({"servers": []})", {false, true, false, {}}},
      {R"([false, false, false, []])", {false, false, false, {}}},
      // A given list replaces the preset; nothing is merged in.
      {R"({"servers": [{"name": "git"}]})", {false, true, false, {named("git")}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read_both<McpSettings>(c.text), c.expected);
  }
  EXPECT_EQ(default_mcp_settings(), (McpSettings{false, true, false, {preset}}));
}

TEST(McpSettings, RefusesWrongValues) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"servers": [{"command": "npx"}]})", "missing field `name`"},
      {R"({"servers": [{"name": "a"}, []]})", "invalid length 0, expected struct McpServerConfig with 7 elements"},
      {R"({"servers": [{"name": "a", "transport": "SSE"}]})",
       "unknown variant `SSE`, expected one of `auto`, `http`, `sse`"},
      {R"({"servers": [{"name": "a", "transport": "stdio"}]})",
       "unknown variant `stdio`, expected one of `auto`, `http`, `sse`"},
      {R"({"servers": [{"name": "a", "max_parallel": -1}]})", "invalid value: integer `-1`, expected usize"},
      {R"({"servers": [{"name": "a", "args": [1]}]})", "invalid type: integer `1`, expected a string"},
      {R"({"servers": [{"name": "a", "bearer_token": null}]})", "invalid type: null, expected a string"},
      {R"({"servers": [{"name": null}]})", "invalid type: null, expected a string"},
      {R"({"servers": null})", "invalid type: null, expected a sequence"},
      {R"({"servers": {"name": "a"}})", "invalid type: map, expected a sequence"},
      {R"({"servers": ["a"]})", "invalid type: string \"a\", expected struct McpServerConfig"},
      {R"({"enabled": 1})", "invalid type: integer `1`, expected a boolean"},
      {"null", "invalid type: null, expected struct McpSettings"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(error_both<McpSettings>(c.text), c.error);
  }
}

TEST(McpSettings, WritesEveryKeyWithThePresetServer) {
  EXPECT_EQ(record::to_text_pretty(McpSettings{}),
            "{\n"
            "  \"enabled\": false,\n"
            "  \"auto_start\": true,\n"
            "  \"warm_on_start\": false,\n"
            "  \"servers\": [\n"
            "    {\n"
            "      \"name\": \"filesystem\",\n"
            "      \"command\": \"npx\",\n"
            "      \"args\": [\n"
            "        \"-y\",\n"
            "        \"@modelcontextprotocol/server-filesystem\",\n"
            "        \"{workspace}\"\n"
            "      ],\n"
            "      \"transport\": \"auto\",\n"
            "      \"max_parallel\": 1\n"
            "    }\n"
            "  ]\n"
            "}");
  EXPECT_EQ(record::to_text_compact(McpSettings{true, false, true, {}}),
            R"({"enabled":true,"auto_start":false,"warm_on_start":true,"servers":[]})");
  testing::expect_round_trips(McpSettings{});
  testing::expect_round_trips(McpSettings{true, false, true, {}});
}

}  // namespace
}  // namespace zelt::config
