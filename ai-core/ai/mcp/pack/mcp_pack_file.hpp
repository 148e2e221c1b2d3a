// An MCP pack: a file in the `mcp-packs` folder of the data directory's `ai` folder that brings a
// set of MCP servers with it. Only the servers are kept; whatever else a pack holds (a
// description, workflow settings) is skipped. Pack files come as text from outside: the servers
// they list are untrusted input, and their bearer tokens are secrets, so whoever gathers them
// applies its own checks before adding a server and never logs an entry.
#pragma once

#include <string_view>
#include <vector>

#include "ai/config/mcp_server_config.hpp"
#include "base/record/record.hpp"

namespace zelt::mcp {

// `servers` may be missing ({} and [] read as a pack with no servers); null or any value that is
// not an array is refused, and an error in one entry fails the whole pack. Nothing writes it.
struct McpPackFile {
  std::vector<config::McpServerConfig> servers;
  bool operator==(const McpPackFile&) const = default;
};

constexpr auto record_fields(record::of<McpPackFile>) {
  return record::describe<McpPackFile>("McpPackFile",
                                       record::field("servers", &McpPackFile::servers, record::default_value));
}

// The pack of a file with the extension json (any case). Files with another extension are read
// as YAML into this same record, by record::from_yaml<McpPackFile>.
Result<McpPackFile> mcp_pack_file_from_json(std::string_view text);

}  // namespace zelt::mcp
