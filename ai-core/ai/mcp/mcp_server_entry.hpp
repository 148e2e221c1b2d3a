// The small rules every MCP transport and the client pool share about one server entry: its
// validity, the workspace placeholder of its arguments, the check of a server address, the choice
// of a remote server's transport, the form of its address that may be shown, and the descriptor
// of one tool a server lists. Pure functions; any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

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

// `value` as compact JSON text (members in byte order, as every MCP message is written); invalid
// UTF-8 inside strings is replaced rather than refused.
std::string compact_json_text(const nlohmann::json& value);

// The argument list as the status text writes it: ["a", "b"], each argument quoted with its
// backslashes, quotation marks and control characters escaped by a backslash.
std::string quoted_argument_list(const std::vector<std::string>& args);

}  // namespace zelt::mcp
