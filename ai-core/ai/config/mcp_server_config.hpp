// One Model Context Protocol server of `task.mcp.servers`: a program started as a child process
// that talks over its standard input and output, or a server reached over HTTP.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "base/record/record.hpp"

namespace zelt::config {

// How a server with an address is reached: `auto` lets the client choose from the entry, `http`
// is streamable HTTP, `sse` HTTP with server-sent events.
enum class McpTransportKind { Auto, Http, Sse };

constexpr auto record_words(record::of<McpTransportKind>) {
  return record::words<McpTransportKind>("McpTransportKind", "auto", "http", "sse");
}

// `name` is required (in the array form too: an empty array is "invalid length 0, expected
// struct McpServerConfig with 7 elements"); every other key defaults. Nothing relates `command`,
// `url` and `transport` here: an entry with neither a command nor an address is stored as given.
// Arguments are stored literally; the MCP client replaces an argument that is exactly
// "{workspace}", "${workspace}" or "$WORKSPACE" by the workspace folder when it builds the
// effective server list. `bearer_token` is a secret (task_secret_fields.hpp). `url` and
// `bearer_token` are written only when not empty; every other key always.
struct McpServerConfig {
  std::string name;
  std::string command;
  std::vector<std::string> args;
  std::string url;
  std::string bearer_token;
  McpTransportKind transport = McpTransportKind::Auto;
  // Calls to this server that may run at the same time.
  std::size_t max_parallel = 1;

  bool operator==(const McpServerConfig&) const = default;
};

constexpr auto record_fields(record::of<McpServerConfig>) {
  using R = McpServerConfig;
  using record::default_value;
  using record::field;
  using record::skip_if_empty;
  return record::describe<R>(
      "McpServerConfig", field("name", &R::name), field("command", &R::command, default_value),
      field("args", &R::args, default_value), field("url", &R::url, default_value, skip_if_empty),
      field("bearer_token", &R::bearer_token, default_value, skip_if_empty),
      field("transport", &R::transport, default_value),
      field("max_parallel", &R::max_parallel, default_value, record::usize));
}
ZELT_RECORD_CODEC_DECLARE(McpServerConfig);

// The preset filesystem server: `npx -y @modelcontextprotocol/server-filesystem {workspace}`,
// built new for every default that needs it.
//
// The entry names a package by name alone, with no version: `npx -y` fetches whatever the
// registry serves at that moment and runs it without asking. The record keeps this stored form
// as the file has it; whoever starts this server (the MCP client, once MCP is enabled) must pin
// the package to a known version and integrity, and have the user confirm it, before running it.
McpServerConfig default_mcp_filesystem_server();

}  // namespace zelt::config
