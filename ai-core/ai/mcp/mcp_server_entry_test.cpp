#include "ai/mcp/mcp_server_entry.hpp"

#include <gtest/gtest.h>

namespace zelt::mcp {
namespace {

TEST(McpServerEntry, OnlyAnArgumentThatIsExactlyAPlaceholderBecomesTheFolder) {
  config::McpServerConfig entry;
  entry.name = " named ";
  entry.command = " npx ";
  entry.args = {" {workspace} ", "--root={workspace}", "{WORKSPACE}", "$WORKSPACE", "${workspace}", "  -y"};
  const auto rewritten = with_workspace_args(entry, "/work/project");
  EXPECT_EQ(rewritten.args, (std::vector<std::string>{"/work/project", "--root={workspace}", "{WORKSPACE}",
                                                      "/work/project", "/work/project", "-y"}));
  EXPECT_EQ(rewritten.name, " named ");
  EXPECT_EQ(rewritten.command, " npx ");
}

TEST(McpServerEntry, AddressCheck) {
  const struct {
    const char* url;
    std::expected<std::string, std::string> want;
  } cases[] = {
      {"  HTTPS://Example.COM/mcp  ", "HTTPS://Example.COM/mcp"},
      {"http://127.0.0.1:8080/sse\t?x", "http://127.0.0.1:8080/sse\t?x"},
      {"   ", std::unexpected(std::string("MCP url 为空"))},
      {"https://example.com/a b", std::unexpected(std::string("MCP url 含非法字符"))},
      {"https://example.com/a\nb", std::unexpected(std::string("MCP url 含非法字符"))},
      {"ftp://example.com/", std::unexpected(std::string("MCP url 须为 http:// 或 https://"))},
      {"example.com/mcp", std::unexpected(std::string("MCP url 须为 http:// 或 https://"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(validate_mcp_url(c.url), c.want);
  }
  EXPECT_EQ(validate_mcp_url(std::string_view("https://a/\0b", 12)), std::unexpected(std::string("MCP url 含非法字符")));
}

TEST(McpServerEntry, TheAutoRuleAndTheShownAddress) {
  const struct {
    const char* url;
    bool sse;
  } cases[] = {{"https://h/SSE", true}, {"https://h/v1/sse", true}, {"https://h/mcp/sse", false},
               {"https://h/mcp", false}, {"https://h/", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(is_sse_url(c.url), c.sse);
  }
  EXPECT_EQ(displayed_mcp_url(" https://user:secret@host/mcp?q=1 "), "https://host/mcp?q=1");
}

TEST(McpServerEntry, ToolDescriptorReading) {
  const auto read = [](const char* text) { return read_mcp_tool_descriptor(nlohmann::json::parse(text)); };
  EXPECT_EQ(read(R"({"description":"x"})"), std::nullopt);
  EXPECT_EQ(read(R"({"name":5})"), std::nullopt);
  EXPECT_EQ(read(R"({"name":"  "})"), std::nullopt);
  const auto plain = read(R"({"name":" echo ","annotations":{"readOnlyHint":"true"}})");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->name, "echo");
  EXPECT_EQ(plain->description, "");
  EXPECT_EQ(plain->input_schema, nlohmann::json::object());
  EXPECT_FALSE(plain->read_only);
  const auto full = read(R"({"name":"get","description":" d ","inputSchema":null,"annotations":{"readOnlyHint":true}})");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->description, " d ");
  EXPECT_TRUE(full->input_schema.is_null());
  EXPECT_TRUE(full->read_only);
}

TEST(McpServerEntry, ArgumentListNotation) {
  EXPECT_EQ(quoted_argument_list({}), "[]");
  EXPECT_EQ(quoted_argument_list({"-y", R"(C:\work "x")", "a\tb\x01"}), R"(["-y", "C:\\work \"x\"", "a\tb\u{1}"])");
}

}  // namespace
}  // namespace zelt::mcp
