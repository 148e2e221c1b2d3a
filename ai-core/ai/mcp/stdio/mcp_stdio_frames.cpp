#include "ai/mcp/stdio/mcp_stdio_frames.hpp"

#include <fmt/format.h>

#include "ai/mcp/mcp_server_entry.hpp"
#include "base/utf8.hpp"

namespace zelt::mcp {

namespace {

std::expected<std::string, std::string> checked_line(std::string line) {
  if (!base::is_valid_utf8(line)) return std::unexpected(std::string("MCP 读取失败: stream did not contain valid UTF-8"));
  return line;
}

bool is_answer_to(const nlohmann::json& message, std::uint64_t id) {
  if (!message.is_object()) return false;
  const auto found = message.find("id");
  if (found == message.end()) return false;
  if (found->is_number_unsigned()) return found->get<std::uint64_t>() == id;
  if (found->is_number_integer()) return found->get<std::int64_t>() >= 0 && found->get<std::uint64_t>() == id;
  return false;
}

}  // namespace

std::optional<std::expected<std::string, std::string>> McpStdioFrameReader::next_line() {
  const auto end = pending_.find('\n');
  if (end == std::string::npos) return std::nullopt;
  std::string line = pending_.substr(0, end + 1);
  pending_.erase(0, end + 1);
  return checked_line(std::move(line));
}

std::optional<std::expected<std::string, std::string>> McpStdioFrameReader::take_rest() {
  if (pending_.empty()) return std::nullopt;
  std::string line = std::move(pending_);
  pending_.clear();
  return checked_line(std::move(line));
}

std::optional<std::expected<nlohmann::json, std::string>> read_mcp_stdio_answer(std::string_view line, std::uint64_t id) {
  const std::string_view trimmed = base::trim_unicode_space(line);
  if (trimmed.empty()) return std::nullopt;
  nlohmann::json answer;
  try {
    answer = nlohmann::json::parse(trimmed);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(fmt::format("MCP JSON 解析失败: {} | {}", e.what(), trimmed));
  }
  if (!is_answer_to(answer, id)) return std::nullopt;
  if (const auto error = answer.find("error"); error != answer.end())
    return std::unexpected(fmt::format("MCP 错误: {}", compact_json_text(*error)));
  return answer;
}

}  // namespace zelt::mcp
