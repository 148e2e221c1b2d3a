// An MCP server that runs as a local program: the child is started from the entry's command and
// arguments (after the command check) without a console window, with its standard input and
// output as pipes and its standard error on the null device, and JSON-RPC 2.0 messages go back
// and forth one per line. Everything blocks the calling thread; a client serves one call at a
// time (the pool holds its lock), only the request counter is atomic.
#pragma once

#include <atomic>
#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/config/mcp_server_config.hpp"
#include "ai/mcp/mcp_server_entry.hpp"
#include "ai/mcp/stdio/mcp_stdio_frames.hpp"
#include "base/process.hpp"

namespace zelt::mcp {

// How long a request waits for its answer: the handshake and the tool listing, and a tool call.
// The time-out text names the value used ("MCP 请求超时 (30s)").
struct McpStdioLimits {
  std::chrono::seconds connect{30};
  std::chrono::seconds call{120};
};

// Nothing when the command may start, else the refusal: "MCP command 含非法字符" (a line feed
// or NUL in the command), "MCP 参数含非法字符" (NUL in an argument), the shell-metacharacter
// text (";", "|", "`", "<", "&&", "$(" in an argument), the shell-wrapper text (sh, zsh, ksh,
// bash, dash, pwsh, cmd.exe, powershell with -c, /c, -lc or -Command) or the inline-code text (an
// interpreter's eval flag, alone or followed by "="). The program name is the final component of
// `command` exactly as written, so node.exe or cmd are other programs than node and cmd.exe.
std::optional<std::string> check_mcp_stdio_command(std::string_view command, const std::vector<std::string>& args);

class McpStdioClient {
 public:
  // Checks and starts the entry's program, sends "initialize", "notifications/initialized" and
  // "tools/list", and gives the connected client (alive). Errors: "MCP command 为空", the
  // command check's text, "启动 MCP 进程失败 ({command}): {reason}", "无法获取 MCP stdin/stdout",
  // and the texts of the requests; a failed connect leaves no child running.
  static std::expected<std::unique_ptr<McpStdioClient>, std::string> connect(const config::McpServerConfig& entry,
                                                                             McpStdioLimits limits = {});

  // Ends the child (killed, then collected).
  ~McpStdioClient();
  McpStdioClient(const McpStdioClient&) = delete;
  McpStdioClient& operator=(const McpStdioClient&) = delete;

  const std::string& name() const { return name_; }
  const std::vector<McpToolDescriptor>& tools() const { return tools_; }
  // Set by a complete connect; cleared once the child is found gone (an exited child, a closed
  // pipe), so the pool connects anew at the next call.
  bool alive() const { return alive_.load(); }
  int child_pid() const { return child_.pid(); }

  // Writes `message` as one compact JSON line. Error: "MCP 写入失败: {reason}".
  std::expected<void, std::string> send(const nlohmann::json& message);

  // Sends a request with the next id and waits for the message that answers it, dropping every
  // other message (notifications, other ids, ids that are no non-negative integer). Errors: the
  // send's, "MCP 进程已退出", "MCP 读取失败: {}", "MCP JSON 解析失败: {parser} | {line}",
  // "MCP 错误: {error member}" and "MCP 请求超时 ({timeout}s)", the last also while nothing at
  // all is written. A failed request leaves the client usable.
  std::expected<nlohmann::json, std::string> request(std::string_view method, nlohmann::json params,
                                                     std::chrono::seconds timeout);

  // "tools/list": the listed tools in the server's order (elements without a usable name
  // skipped; an answer without a `tools` array is an empty list).
  std::expected<std::vector<McpToolDescriptor>, std::string> list_tools();

  // "tools/call" of `tool` with `arguments` (null sent as an empty object): the texts of the
  // result's content (a `text` string, else a `data` member as compact JSON) joined by line
  // feeds, else the result's `text`, else the result as compact JSON. `isError` is not read.
  std::expected<std::string, std::string> call_tool(std::string_view tool, const nlohmann::json& arguments);

 private:
  McpStdioClient(std::string name, base::Process child, McpStdioLimits limits);
  // The next line of the child's output, or the error that ends the request.
  std::expected<std::string, std::string> read_line(std::chrono::steady_clock::time_point deadline,
                                                    std::chrono::seconds timeout);
  bool child_gone();

  std::string name_;
  base::Process child_;
  platform::UniqueFd stdin_;
  platform::UniqueFd stdout_;
  McpStdioFrameReader frames_;
  McpStdioLimits limits_;
  std::vector<McpToolDescriptor> tools_;
  std::atomic<std::uint64_t> next_id_{1};
  std::atomic<bool> alive_{false};
};

}  // namespace zelt::mcp
