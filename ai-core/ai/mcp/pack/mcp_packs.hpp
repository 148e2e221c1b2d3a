// The MCP packs of the data directory: the folder `ai/mcp-packs`, whose every regular file is a
// pack adding server entries without touching the configuration. Reading one pack, the listing,
// the installation from a local file, an http(s) address or a zip archive, and the servers of all
// packs merged after the configured ones. Nothing watches the folder: the effective server list
// reads it anew each time, and an installation asks the user to reconnect MCP. Caller's thread.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/config/mcp_server_config.hpp"
#include "ai/web/download_checked.hpp"

namespace zelt::mcp {

// <data dir>/ai/mcp-packs.
std::filesystem::path mcp_packs_dir();

// The file's entries in file order, unfiltered: JSON when the extension is "json" (any case),
// else YAML. Errors: the file system's or the UTF-8 check's text, the reader's text.
std::expected<std::vector<config::McpServerConfig>, std::string> read_pack_file_servers(
    const std::filesystem::path& path);

// {"file", "path", "servers": [names]} for every regular file of the folder, in listing order
// (a file that does not read lists no servers). Empty without the folder.
std::vector<nlohmann::ordered_json> list_mcp_packs();

// Installs `source` (trimmed): an address when it begins with "http://" or "https://" (with
// case), downloaded through the address guard (`allowlist`: internal hosts allowed), else a local
// file. A zip archive installs its .yaml/.yml/.json entries (folders and names starting with "."
// skipped), anything else is one pack file; files land only directly in the pack folder. Each zip
// entry is bounded like the download. The success text asks to reconnect MCP.
std::expected<std::string, std::string> install_mcp_pack(std::string_view source,
                                                         const std::vector<std::string>& allowlist,
                                                         web::DownloadLimits limits = {});

// The entries of the .yml/.yaml/.json files (any case) with a name and an address or a command,
// file after file; a file that does not read is skipped with WARN "跳过 {path}: {error}".
std::vector<config::McpServerConfig> load_pack_servers();

// `configured` unchanged, then each pack server whose name is not yet in the list.
std::vector<config::McpServerConfig> merge_pack_servers(std::vector<config::McpServerConfig> configured);

}  // namespace zelt::mcp
