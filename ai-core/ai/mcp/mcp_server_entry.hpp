// The small rules every MCP transport and the client pool share about one server entry: its
// validity, the workspace placeholder of its arguments, the check of a server address, the choice
// of a remote server's transport, the form of its address that may be shown, and the descriptor
// of one tool a server lists. Pure functions; any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/config/mcp_server_config.hpp"

namespace zelt::mcp {

// One tool as a server lists it: the name trimmed and never empty, the description as sent, the
// parameter schema as sent (an empty object when the server sent none) and its read-only hint.
struct McpToolDescriptor {
  std::string name;
  std::string description;
  nlohmann::json input_schema;
  bool read_only = false;
  bool operator==(const McpToolDescriptor&) const = default;
};

// True when `name` is not blank and `url` or `command` is not blank; only such entries reach
// the pool.
bool mcp_entry_is_valid(const config::McpServerConfig& entry);

// True when the entry is reached over the network: its `url`, trimmed, is not empty.
bool mcp_entry_is_remote(const config::McpServerConfig& entry);

// A copy of `entry` whose arguments are trimmed, an argument that is exactly "{workspace}",
// "${workspace}" or "$WORKSPACE" becoming the folder's path; placeholders inside a longer argument
// stay. Every other field is kept as it is.
config::McpServerConfig with_workspace_args(config::McpServerConfig entry, const std::filesystem::path& folder);

// The trimmed address, or "MCP url 为空", "MCP url 含非法字符" (a line feed, NUL or space inside)
// or "MCP url 须为 http:// 或 https://". The letter case is kept.
std::expected<std::string, std::string> validate_mcp_url(std::string_view url);

// True when the lower-cased address holds "/sse" and no "/mcp": such an `auto` entry speaks
// server-sent events, every other one streamable HTTP.
bool is_sse_url(std::string_view url);

// The trimmed address without a "user:password@" part, as it may be shown and logged.
std::string displayed_mcp_url(std::string_view url);

// The descriptor of one element of a `tools/list` answer; nothing for an element without a
// string name that is not blank (the caller skips it).
std::optional<McpToolDescriptor> read_mcp_tool_descriptor(const nlohmann::json& element);

// The descriptors of a `tools/list` answer's `result.tools` array, in the server's order, elements
// the reader refuses left out; nothing listed (an `error` answer, no such array) is an empty list.
std::vector<McpToolDescriptor> listed_mcp_tools(const nlohmann::json& answer);

// The params of "initialize": no capabilities, this program's name and version, `protocol_version`.
nlohmann::json mcp_initialize_params(std::string_view protocol_version);

// The `text` strings of the `type` "text" items of a tool result's `content` array joined by line
// feeds; nothing when there is no such item (images, audio and resources contribute nothing).
std::optional<std::string> mcp_result_texts(const nlohmann::json& result);

// `value` as compact JSON text (members in byte order, as every MCP message is written); invalid
// UTF-8 inside strings is replaced rather than refused.
std::string compact_json_text(const nlohmann::json& value);

// The argument list as the status text writes it: ["a", "b"], each argument quoted with its
// backslashes, quotation marks and control characters escaped by a backslash.
std::string quoted_argument_list(const std::vector<std::string>& args);

}  // namespace zelt::mcp
