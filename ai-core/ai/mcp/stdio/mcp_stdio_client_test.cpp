#include "ai/mcp/stdio/mcp_stdio_client.hpp"

#include <csignal>
#include <fstream>

#include <gtest/gtest.h>

#include "ai/mcp/mcp_testing.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::mcp {
namespace {

using testing::mcp_peer_script;
using testing::scripted_mcp_entry;

std::unique_ptr<McpStdioClient> stdio_connect_or_fail(const config::McpServerConfig& entry,
                                                      McpStdioLimits limits = {}) {
  auto client = McpStdioClient::connect(entry, limits);
  EXPECT_TRUE(client.has_value()) << client.error();
  return client ? std::move(*client) : nullptr;
}

TEST(McpStdioCommandCheck, RefusesShellsInlineCodeAndMetacharacters) {
  const struct {
    const char* command;
    std::vector<std::string> args;
    std::optional<std::string> refusal;
  } cases[] = {
      {"npx", {"-y", "@modelcontextprotocol/server-filesystem", R"(C:\Users\me\work)"}, std::nullopt},
      {"node", {"server.js", "a>b", "x & y", "$HOME"}, std::nullopt},
      {"node", {"a;b"}, "MCP 参数疑似 shell 元字符，请检查: `a;b`"},
      {"node", {"a|b"}, "MCP 参数疑似 shell 元字符，请检查: `a|b`"},
      {"node", {"$(id)"}, "MCP 参数疑似 shell 元字符，请检查: `$(id)`"},
      {"node", {"<in"}, "MCP 参数疑似 shell 元字符，请检查: `<in`"},
      {"node", {"a && b"}, "MCP 参数疑似 shell 元字符，请检查: `a && b`"},
      {"node", {"`id`"}, "MCP 参数疑似 shell 元字符，请检查: ``id``"},
      {"node", {"-e"}, "MCP 不允许经 `node -e` 执行内联代码（请直接启动服务器脚本/二进制）"},
      {"/usr/bin/node", {"--EVAL=1"}, "MCP 不允许经 `node --EVAL=1` 执行内联代码（请直接启动服务器脚本/二进制）"},
      {"node", {"--evaluate"}, std::nullopt},
      {"node.exe", {"-e"}, std::nullopt},
      {R"(C:\tools\cmd.exe)", {"/c"}, "MCP 不允许经 `cmd.exe /c` 包装任意命令（请直接启动服务器二进制）"},
      {"cmd", {"/c"}, std::nullopt},
      {"pwsh", {"-Command"}, "MCP 不允许经 `pwsh -Command` 包装任意命令（请直接启动服务器二进制）"},
      {"pwsh", {"-command"}, "MCP 不允许经 `pwsh -command` 执行内联代码（请直接启动服务器脚本/二进制）"},
      {"bash", {"-lc"}, "MCP 不允许经 `bash -lc` 包装任意命令（请直接启动服务器二进制）"},
      {"Bash", {"-c"}, std::nullopt},
      {"python3", {"-c=1"}, "MCP 不允许经 `python3 -c=1` 执行内联代码（请直接启动服务器脚本/二进制）"},
      {"deno", {"eval"}, "MCP 不允许经 `deno eval` 执行内联代码（请直接启动服务器脚本/二进制）"},
      {"php", {"-r"}, "MCP 不允许经 `php -r` 执行内联代码（请直接启动服务器脚本/二进制）"},
      {"node\nx", {}, "MCP command 含非法字符"},
      {"node", {std::string("a\0b", 3)}, "MCP 参数含非法字符"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(check_mcp_stdio_command(c.command, c.args), c.refusal);
  }
}

TEST(McpStdioConnect, RefusalsComeBeforeAnyProgramStarts) {
  config::McpServerConfig entry;
  entry.name = "x";
  entry.command = "   ";
  EXPECT_EQ(McpStdioClient::connect(entry).error(), "MCP command 为空");
  entry.command = "node";
  entry.args = {"-e", "process.exit(0)"};
  EXPECT_EQ(McpStdioClient::connect(entry).error(), "MCP 不允许经 `node -e` 执行内联代码（请直接启动服务器脚本/二进制）");
  entry.command = "zelt-no-such-mcp-program";
  entry.args = {};
  EXPECT_TRUE(McpStdioClient::connect(entry).error().starts_with("启动 MCP 进程失败 (zelt-no-such-mcp-program): "));
}

TEST(McpStdioScriptedServer, EachWayOfAnsweringGivesItsText) {
  auto client = stdio_connect_or_fail(scripted_mcp_entry("scripted"), McpStdioLimits{.connect = std::chrono::seconds(30),
                                                                                       .call = std::chrono::seconds(1)});
  ASSERT_TRUE(client);
  EXPECT_TRUE(client->alive());
  // Elements without a usable name are skipped; the order is the server's.
  ASSERT_EQ(client->tools().size(), 13u);
  EXPECT_EQ(client->tools().front().name, "echo");
  EXPECT_EQ(client->tools().back().name, "pid");
  EXPECT_EQ(client->tools().at(2).name, "wide_words");
  EXPECT_FALSE(client->tools().at(2).read_only) << "a read-only hint that is no boolean";

  EXPECT_EQ(client->call_tool("echo", nlohmann::json::parse(R"({"b":1,"a":"x"})")), R"({"a":"x","b":1})");
  EXPECT_EQ(client->call_tool("echo", nullptr), "{}");
  EXPECT_EQ(client->call_tool("echo", 5), "5");
  EXPECT_EQ(client->call_tool("progress", {}), "after progress");
  EXPECT_EQ(client->call_tool("image", {}), "a tiny image\n\"iVBORw0K\"");
  EXPECT_EQ(client->call_tool("fail", {}), std::unexpected(std::string(R"(MCP 错误: {"code":-32000,"message":"boom"})")));
  EXPECT_EQ(client->call_tool("string_id", {}), std::unexpected(std::string("MCP 请求超时 (1s)")));
  const auto broken = client->call_tool("log_line", {});
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().starts_with("MCP JSON 解析失败: ")) << broken.error();
  EXPECT_TRUE(broken.error().ends_with(" | server starting up, not JSON")) << broken.error();
  // A failed request leaves the client usable: the late lines are skipped by their ids.
  EXPECT_EQ(client->call_tool("read_notes", {}), "notes");
  EXPECT_TRUE(client->alive());

  EXPECT_EQ(client->call_tool("exit_after", {}), std::unexpected(std::string("MCP 进程已退出")));
  EXPECT_FALSE(client->alive());
  EXPECT_EQ(client->call_tool("echo", {}), std::unexpected(std::string("MCP 进程已退出")));
}

TEST(McpStdioScriptedServer, AnAnswerWithoutToolsIsAnEmptyListAndReleaseEndsTheChild) {
  auto client = stdio_connect_or_fail(scripted_mcp_entry("bare", {"--no-tools"}));
  ASSERT_TRUE(client);
  EXPECT_TRUE(client->tools().empty());
  const int pid = client->child_pid();
  ASSERT_EQ(::kill(pid, 0), 0);
  client.reset();
  EXPECT_NE(::kill(pid, 0), 0) << "the child of a released client was reaped";
}

TEST(McpStdioRealPeers, TheReferenceServersListCallAndRead) {
  const auto everything = mcp_peer_script("server-everything");
  const auto filesystem = mcp_peer_script("server-filesystem");
  ASSERT_TRUE(std::filesystem::exists(everything) && std::filesystem::exists(filesystem))
      << "the MCP peer packages are missing: run scripts/setup-mcp-peers.sh";

  config::McpServerConfig entry;
  entry.name = "everything";
  entry.command = "node";
  entry.args = {everything.string(), "stdio"};
  auto client = stdio_connect_or_fail(entry);
  ASSERT_TRUE(client);
  ASSERT_GE(client->tools().size(), 3u);
  EXPECT_EQ(client->tools().front().name, "echo");
  EXPECT_TRUE(client->tools().front().read_only);
  EXPECT_EQ(client->call_tool("echo", {{"message", "你好 MCP"}}), "Echo: 你好 MCP");
  const auto image = client->call_tool("get-tiny-image", nlohmann::json::object());
  ASSERT_TRUE(image) << image.error();
  const auto cut = image->find('\n');
  ASSERT_NE(cut, std::string::npos);
  EXPECT_EQ(image->substr(0, cut), "Here's the image you requested:");
  EXPECT_TRUE(image->substr(cut + 1).starts_with("\"iVBORw0KGgo")) << image->substr(0, 200);

  zelt::testing::ScopedTempDir folder;
  { std::ofstream(folder.path() / "note.txt") << "from the folder"; }
  entry.name = "filesystem";
  entry.args = {filesystem.string(), folder.path().string()};
  auto files = stdio_connect_or_fail(entry);
  ASSERT_TRUE(files);
  EXPECT_EQ(files->call_tool("read_text_file", {{"path", (folder.path() / "note.txt").string()}}), "from the folder");
}

}  // namespace
}  // namespace zelt::mcp
