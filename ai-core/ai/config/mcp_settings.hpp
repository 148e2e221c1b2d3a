// The Model Context Protocol client of tasks, `task.mcp`: whether it is used, whether the server
// connects to the configured servers when it starts (the warm-up), and the servers.
#pragma once

#include <vector>

#include "ai/config/mcp_server_config.hpp"
#include "base/record/record.hpp"

namespace zelt::config {

// Every key defaults to its member initialiser, which is also the record default: disabled,
// `auto_start` on, and one preset server (default_mcp_filesystem_server()). The preset stands in
// only for a missing `servers` key or element; a present empty list stays empty. One failing
// server entry fails the whole record. Every key is always written.
struct McpSettings {
  bool enabled = false;
  // With `enabled`, this or `warm_on_start` makes the agent server warm up its MCP servers at start.
  bool auto_start = true;
  bool warm_on_start = false;
  std::vector<McpServerConfig> servers = {default_mcp_filesystem_server()};

  bool operator==(const McpSettings&) const = default;
};

constexpr auto record_fields(record::of<McpSettings>) {
  using R = McpSettings;
  using record::field;
  return record::describe<R>("McpSettings", record::defaults, field("enabled", &R::enabled),
                             field("auto_start", &R::auto_start), field("warm_on_start", &R::warm_on_start),
                             field("servers", &R::servers));
}
ZELT_RECORD_CODEC_DECLARE(McpSettings);

// The record default, built new: `McpSettings{}`.
inline McpSettings default_mcp_settings() { return McpSettings{}; }

}  // namespace zelt::config
