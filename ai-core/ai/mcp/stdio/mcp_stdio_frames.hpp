// The frames of an MCP server that runs as a local program: its standard output carries one
// JSON-RPC message a line. The reader collects the bytes the client reads from the child and hands
// out whole lines; the answer reader says what one line means to the request that waits. No
// input or thread of its own: the client feeds it from its pipe, on its own thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zelt::mcp {

// The lines of the child's output, in order. One reader per client, used by one thread.
class McpStdioFrameReader {
 public:
  // Adds bytes read from the child.
  void feed(std::string_view bytes) { pending_.append(bytes); }

  // The next whole line with its line feed; nothing until one is complete. A line that is not
  // UTF-8 is the error "MCP 读取失败: stream did not contain valid UTF-8" (and is dropped).
  std::optional<std::expected<std::string, std::string>> next_line();

  // At the end of the stream: what is left, without a line feed, as a last line (the same UTF-8
  // check); nothing when nothing is left.
  std::optional<std::expected<std::string, std::string>> take_rest();

 private:
  std::string pending_;  // read from the child, not yet handed out as lines
};

// What one line of the child's output says to the request `id`: nothing when it does not answer
// it (a blank line, a notification, another id, an id that is no non-negative integer); the
// answer; or the error "MCP JSON 解析失败: {parser} | {line}" for a line that is not JSON and
// "MCP 错误: {error member}" for an answer that carries an error.
std::optional<std::expected<nlohmann::json, std::string>> read_mcp_stdio_answer(std::string_view line, std::uint64_t id);

}  // namespace zelt::mcp
