#include "ai/mcp/stdio/mcp_stdio_client.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <span>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/process_command.hpp"
#include "base/text_case.hpp"
#include "base/utf8.hpp"

namespace zelt::mcp {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kReadChunk = 8192;
// After the end of the child's output, the exit check is repeated after this pause.
constexpr auto kEndOfStreamPause = std::chrono::milliseconds(25);
// A child closes its end of the request pipe as it exits, a moment before its exit can be seen:
// after a broken pipe the exit is waited for this long, so a dying child answers as a gone one.
constexpr int kExitAfterBrokenPipeMs = 1000;

constexpr std::string_view kShellWrappers[] = {"sh", "zsh", "ksh", "bash", "dash", "pwsh", "cmd.exe", "powershell"};
constexpr std::string_view kWrapperCommandFlags[] = {"-c", "/c", "-lc", "-Command"};

struct InlineFlags {
  std::string_view programs[3];
  std::string_view flags[3];
};
constexpr InlineFlags kInlineFlags[] = {
    {{"py", "python", "python3"}, {"-c"}},
    {{"node", "nodejs", "bun"}, {"-e", "--eval"}},
    {{"deno"}, {"eval"}},
    {{"perl", "ruby"}, {"-e"}},
    {{"php"}, {"-r"}},
    {{"pwsh", "powershell"}, {"-command", "-encodedcommand", "-c"}},
};

bool holds(std::span<const std::string_view> list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

std::vector<std::string_view> inline_flags_of(std::string_view program) {
  const std::string lower = base::ascii_lower(program);
  for (const auto& row : kInlineFlags)
    if (holds(row.programs, lower)) {
      std::vector<std::string_view> out;
      for (auto flag : row.flags)
        if (!flag.empty()) out.push_back(flag);
      return out;
    }
  return {};
}

std::string program_name_of(std::string_view command) {
  // The final component, whichever separator the entry was written with.
  const auto cut = command.find_last_of("/\\");
  const std::string_view name = cut == std::string_view::npos ? command : command.substr(cut + 1);
  return std::string(name.empty() ? command : name);
}

}  // namespace

std::optional<std::string> check_mcp_stdio_command(std::string_view command, const std::vector<std::string>& args) {
  if (command.find_first_of(std::string_view("\n\0", 2)) != std::string_view::npos)
    return std::string("MCP command 含非法字符");
  const std::string program = program_name_of(command);
  const bool wrapper = holds(kShellWrappers, program);
  const auto inline_flags = inline_flags_of(program);
  for (const auto& arg : args) {
    if (arg.find('\0') != std::string::npos) return std::string("MCP 参数含非法字符");
    if (arg.find_first_of(";|`<") != std::string::npos || arg.find("&&") != std::string::npos ||
        arg.find("$(") != std::string::npos)
      return fmt::format("MCP 参数疑似 shell 元字符，请检查: `{}`", arg);
    if (wrapper && holds(kWrapperCommandFlags, arg))
      return fmt::format("MCP 不允许经 `{} {}` 包装任意命令（请直接启动服务器二进制）", program, arg);
    const std::string lower = base::ascii_lower(arg);
    for (const auto flag : inline_flags)
      if (lower == flag || (lower.starts_with(flag) && lower.size() > flag.size() && lower[flag.size()] == '='))
        return fmt::format("MCP 不允许经 `{} {}` 执行内联代码（请直接启动服务器脚本/二进制）", program, arg);
  }
  return std::nullopt;
}

McpStdioClient::McpStdioClient(std::string name, base::Process child, McpStdioLimits limits)
    : name_(std::move(name)), child_(std::move(child)), limits_(limits) {
  stdin_ = child_.take_stdin();
  stdout_ = child_.take_stdout();
}

McpStdioClient::~McpStdioClient() {
  // Release ends the server: killed (its whole group), then collected; failures (it may have
  // ended already) change nothing.
  stdin_.reset();
  (void)child_.kill();
  (void)child_.wait();
}

std::expected<std::unique_ptr<McpStdioClient>, std::string> McpStdioClient::connect(
    const config::McpServerConfig& entry, McpStdioLimits limits) {
  const std::string command(base::trim_unicode_space(entry.command));
  if (command.empty()) return std::unexpected(std::string("MCP command 为空"));
  if (auto refused = check_mcp_stdio_command(command, entry.args)) return std::unexpected(std::move(*refused));

  base::ProcessCommand program = base::hidden_command(command);
  for (const auto& arg : entry.args) program.arg(arg);
  program.stdin_mode = base::Stdio::pipe();
  program.stdout_mode = base::Stdio::pipe();
  program.stderr_mode = base::Stdio::null();
  // A connection whose call still runs when the agent exits is never released; the server ends
  // with the agent all the same, also one that ignores its closed input.
  program.end_at_exit = true;
  auto started = base::Process::start(program);
  if (!started) return std::unexpected(fmt::format("启动 MCP 进程失败 ({}): {}", command, started.error().message));

  std::unique_ptr<McpStdioClient> client(new McpStdioClient(entry.name, std::move(*started), limits));
  if (!client->stdin_) return std::unexpected(std::string("无法获取 MCP stdin"));
  if (!client->stdout_) return std::unexpected(std::string("无法获取 MCP stdout"));

  const nlohmann::json initialize = mcp_initialize_params("2024-11-05");
  if (auto answer = client->request("initialize", initialize, limits.connect); !answer)
    return std::unexpected(std::move(answer.error()));
  if (auto sent = client->send({{"jsonrpc", "2.0"}, {"method", "notifications/initialized"},
                                {"params", nlohmann::json::object()}});
      !sent)
    return std::unexpected(std::move(sent.error()));
  auto tools = client->list_tools();
  if (!tools) return std::unexpected(std::move(tools.error()));
  client->tools_ = std::move(*tools);
  client->alive_ = true;
  return client;
}

bool McpStdioClient::child_gone() {
  if (!child_.has_exited()) return false;
  alive_ = false;
  return true;
}

std::expected<void, std::string> McpStdioClient::send(const nlohmann::json& message) {
  std::string line = compact_json_text(message);
  line += '\n';
  std::string_view rest = line;
  while (!rest.empty()) {
    auto written = platform::write_without_sigpipe(stdin_.get(), rest);
    if (!written) {
      if (written.error() == std::errc::broken_pipe) {
        alive_ = false;
        if (child_.exit_fd() >= 0) {
          pollfd exit_fd{child_.exit_fd(), POLLIN, 0};
          ::poll(&exit_fd, 1, kExitAfterBrokenPipeMs);
        }
        if (child_gone()) return std::unexpected(std::string("MCP 进程已退出"));
      }
      return std::unexpected(fmt::format("MCP 写入失败: {}", written.error().message()));
    }
    if (*written == 0) {
      // A full pipe (only for a non-blocking descriptor): wait until the child reads.
      pollfd out{stdin_.get(), POLLOUT, 0};
      ::poll(&out, 1, 100);
      continue;
    }
    rest.remove_prefix(*written);
  }
  return {};
}

std::expected<std::string, std::string> McpStdioClient::read_line(Clock::time_point deadline,
                                                                  std::chrono::seconds timeout) {
  for (;;) {
    if (Clock::now() >= deadline) return std::unexpected(fmt::format("MCP 请求超时 ({}s)", timeout.count()));
    if (child_gone()) return std::unexpected(std::string("MCP 进程已退出"));
    if (auto line = frames_.next_line()) return std::move(*line);
    // Wait for output or the child's end, never past the deadline.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    std::array<pollfd, 2> fds{pollfd{stdout_.get(), POLLIN, 0}, pollfd{child_.exit_fd(), POLLIN, 0}};
    const int ready = ::poll(fds.data(), child_.exit_fd() >= 0 ? 2 : 1,
                             static_cast<int>(std::clamp<long long>(left, 0, 1000)));
    if (ready < 0 && errno != EINTR) return std::unexpected(fmt::format("MCP 读取失败: {}", std::strerror(errno)));
    if (ready <= 0 || (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
    char chunk[kReadChunk];
    const ssize_t n = ::read(stdout_.get(), chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return std::unexpected(fmt::format("MCP 读取失败: {}", std::strerror(errno)));
    }
    if (n == 0) {
      // End of the stream: a last line without its line feed is still a line.
      if (auto line = frames_.take_rest()) return std::move(*line);
      std::this_thread::sleep_for(kEndOfStreamPause);
      continue;
    }
    frames_.feed(std::string_view(chunk, static_cast<std::size_t>(n)));
  }
}

std::expected<nlohmann::json, std::string> McpStdioClient::request(std::string_view method, nlohmann::json params,
                                                                   std::chrono::seconds timeout) {
  // A child found gone answers every later request so, rather than with a broken pipe.
  if (child_gone()) return std::unexpected(std::string("MCP 进程已退出"));
  const std::uint64_t id = next_id_.fetch_add(1);
  nlohmann::json message = {{"id", id}, {"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}};
  if (auto sent = send(message); !sent) return std::unexpected(std::move(sent.error()));
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    auto line = read_line(deadline, timeout);
    if (!line) return std::unexpected(std::move(line.error()));
    if (auto answer = read_mcp_stdio_answer(*line, id)) return std::move(*answer);
  }
}

std::expected<std::vector<McpToolDescriptor>, std::string> McpStdioClient::list_tools() {
  auto answer = request("tools/list", nlohmann::json::object(), limits_.connect);
  if (!answer) return std::unexpected(std::move(answer.error()));
  return listed_mcp_tools(*answer);
}

std::expected<std::string, std::string> McpStdioClient::call_tool(std::string_view tool,
                                                                  const nlohmann::json& arguments) {
  nlohmann::json params = {{"arguments", arguments.is_null() ? nlohmann::json::object() : arguments}, {"name", tool}};
  auto answer = request("tools/call", std::move(params), limits_.call);
  if (!answer) return std::unexpected(std::move(answer.error()));
  const auto result = answer->find("result");
  const nlohmann::json& body = result == answer->end() ? *answer : *result;
  if (body.is_object()) {
    if (const auto content = body.find("content"); content != body.end() && content->is_array()) {
      std::vector<std::string> parts;
      for (const auto& item : *content) {
        if (!item.is_object()) continue;
        if (const auto text = item.find("text"); text != item.end() && text->is_string()) {
          parts.push_back(*text);
        } else if (const auto data = item.find("data"); data != item.end()) {
          parts.push_back(compact_json_text(*data));
        }
      }
      if (!parts.empty()) return fmt::format("{}", fmt::join(parts, "\n"));
    }
    if (const auto text = body.find("text"); text != body.end() && text->is_string()) return text->get<std::string>();
  }
  return compact_json_text(body);
}

}  // namespace zelt::mcp
