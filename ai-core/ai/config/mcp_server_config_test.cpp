// MCP server entries on both roads and in both forms: the required name and the keys written only
// when set.
#include "ai/config/mcp_server_config.hpp"

#include <gtest/gtest.h>

#include "ai/config/feature_records_testing.hpp"
#include "base/testing/record_reads.hpp"

namespace zelt::config {
namespace {

using testing::error_both;
using testing::read_both;

McpServerConfig named(std::string name) {
  McpServerConfig server;
  server.name = std::move(name);
  return server;
}

TEST(McpServerConfig, ReadsEntriesWithOnlyANameRequired) {
  McpServerConfig remote = named("docs");
  remote.url = "https://mcp.example/docs";
  remote.bearer_token = "tok";
  remote.transport = McpTransportKind::Sse;
  remote.max_parallel = 0;
  McpServerConfig local = named("fs");
  local.command = "node";
  local.args = {"server.js", "$WORKSPACE", "${workspace}"};
  const struct {
    const char* text;
    McpServerConfig expected;
  } cases[] = {
      {R"({"name": "git"})", named("git")},
      {R"(["git"])", named("git")},
      // Neither a command nor an address: stored as given.
      {R"({"name": "", "transport": "http"})", [] {
         McpServerConfig s;
         s.transport = McpTransportKind::Http;
         return s;
       }()},
      {R"({"name": "docs", "url": "https://mcp.example/docs", "bearer_token": "tok", "transport": {"sse": null},
           "max_parallel": 0})",
       remote},
      {R"(["fs", "node", ["server.js", "$WORKSPACE", "${workspace}"]])", local},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read_both<McpServerConfig>(c.text), c.expected);
  }
}

TEST(McpServerConfig, RefusesAnEntryWithoutAName) {
  EXPECT_EQ(error_both<McpServerConfig>("[]"), "invalid length 0, expected struct McpServerConfig with 7 elements");
  EXPECT_EQ(error_both<McpServerConfig>(R"({"command": "npx"})"), "missing field `name`");
  EXPECT_EQ(error_both<McpServerConfig>("[7]"), "invalid type: integer `7`, expected a string");
}

TEST(McpServerConfig, RefusesNullForEveryKeyAndTransportWordsOfAnotherCase) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"name": null})", "invalid type: null, expected a string"},
      {R"({"name": "a", "command": null})", "invalid type: null, expected a string"},
      {R"({"name": "a", "args": null})", "invalid type: null, expected a sequence"},
      // A missing address is empty, but null is not.
      {R"({"name": "a", "url": null})", "invalid type: null, expected a string"},
      {R"({"name": "a", "bearer_token": null})", "invalid type: null, expected a string"},
      {R"({"name": "a", "max_parallel": null})", "invalid type: null, expected usize"},
      {R"({"name": "a", "transport": "SSE"})", "unknown variant `SSE`, expected one of `auto`, `http`, `sse`"},
      {R"({"name": "a", "max_parallel": -1})", "invalid value: integer `-1`, expected usize"},
      {R"({"name": "a", "args": ["x", 1]})", "invalid type: integer `1`, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(error_both<McpServerConfig>(c.text), c.error);
  }
  // A transport of another JSON type fails with the expected-value error.
  EXPECT_EQ(zelt::testing::text_error<McpServerConfig>(R"({"name": "a", "transport": null})"), "expected value");
  EXPECT_EQ(zelt::testing::text_error<McpServerConfig>(R"({"name": "a", "transport": ["sse"]})"), "expected value");
}

TEST(McpServerConfig, WritesTheAddressAndTokenOnlyWhenSet) {
  EXPECT_EQ(record::to_text_compact(named("git")),
            R"({"name":"git","command":"","args":[],"transport":"auto","max_parallel":1})");
  McpServerConfig with_url = named("docs");
  with_url.url = "http://127.0.0.1:3000/mcp";
  with_url.transport = McpTransportKind::Http;
  EXPECT_EQ(record::to_text_compact(with_url),
            R"({"name":"docs","command":"","args":[],"url":"http://127.0.0.1:3000/mcp","transport":"http",)"
            R"("max_parallel":1})");
  with_url.bearer_token = "tok";
  EXPECT_EQ(record::to_json(with_url).size(), 7u);
  testing::expect_round_trips(named("git"));
  testing::expect_round_trips(with_url);
}

}  // namespace
}  // namespace zelt::config
