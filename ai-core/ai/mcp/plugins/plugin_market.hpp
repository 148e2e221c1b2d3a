// The plugin market: the tool plugins a user can install (the built-in example, the entries of the
// local index `<data>/ai/plugins/marketplace/index.json`, then those of the remote index at the
// market address of the plugin settings), the installers that put a plugin's folder into the
// plugin tools folder (from a market entry, a source folder, a downloaded manifest or zip
// package), and the market as text for "/tools market" and as JSON for the server.
//
// Installing only writes files: it never loads or checks a plugin; the loader does at the next
// "/tools reload". A new plugin's folder is filled as a staging folder beside it and renamed into
// place whole (PluginStaging), so an install killed midway leaves nothing at the plugin's path; a
// folder there without a readable `plugin.toml` counts as not installed and is replaced, and each
// install first clears what killed installs left. Nothing is cached: the market, the settings and
// the installed set are read anew at every call. Synchronous; blocks for the remote index (15 s)
// and a download (60 s). Any thread. Log target "ai.plugin"; installs write an execution audit
// line "plugin_install".
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/web/download_checked.hpp"
#include "base/record/record.hpp"

namespace zelt::mcp {

// One installable plugin. `id` is also the name of its folder once installed; `source` is
// "builtin:<name>", "file:<folder>" or an http(s) address.
struct MarketEntry {
  std::string id;
  std::string name;
  std::string description;
  std::string version = "1.0.0";
  std::string source;
  bool operator==(const MarketEntry&) const = default;
};
constexpr auto record_fields(record::of<MarketEntry>) {
  using R = MarketEntry;
  return record::describe<R>("MarketEntry", record::field("id", &R::id), record::field("name", &R::name),
                             record::field("description", &R::description),
                             record::field("version", &R::version, record::default_value),
                             record::field("source", &R::source));
}

// The root of an index file (local or remote).
struct MarketIndex {
  std::vector<MarketEntry> plugins;
  bool operator==(const MarketIndex&) const = default;
};
constexpr auto record_fields(record::of<MarketIndex>) {
  return record::describe<MarketIndex>("MarketIndex",
                                       record::field("plugins", &MarketIndex::plugins, record::default_value));
}

// How the market reaches the network: the hosts fetched although internal
// (`web_search.fetch_ssrf_allowlist`) and the bounds of the index request and of a download.
struct MarketAccess {
  std::vector<std::string> allowlist;
  std::chrono::seconds index_timeout{15};
  web::DownloadLimits download{};
};

// The built-in example's entry and the 255-byte `plugin.toml` written for it.
MarketEntry builtin_market_entry();
std::string_view builtin_echo_manifest();

// `<data>/ai/plugins/marketplace/index.json`.
std::filesystem::path market_index_path();

// The built-in entry, then the local index's entries whose id is not listed yet. A missing or
// unreadable index adds nothing, silently. Never fails.
std::vector<MarketEntry> local_market_entries();

// The local entries, then the remote index's whose id is not listed yet (local entries win). An
// invalid address, a failed or slow request or a body that is no index adds nothing, silently.
std::vector<MarketEntry> market_entries(const MarketAccess& access = {});

// The installer of "/tools install <arg>": an http(s) address is installed directly; otherwise
// the first market entry whose id or name equals the trimmed argument, by its source. A plugin
// already installed (is_plugin_installed_at) is a success and nothing is written. The success
// text, or the error text.
std::expected<std::string, std::string> install_plugin_from_market(std::string_view argument,
                                                                   const MarketAccess& access = {});

// Downloads `url` (through the address guard) and installs it under `id`, or the id the address
// names: a zip package through install_plugin_from_zip, else a manifest text (it must hold "name ="
// and "command_template") written as the folder's `plugin.toml` (replacing the manifest of a folder
// already there).
std::expected<std::string, std::string> install_plugin_from_url(std::string_view url, std::optional<std::string> id,
                                                                const MarketAccess& access = {});

// Unpacks `bytes` flat into a staging folder ".tmp-{id}-{uuid}" beside the target (only files
// whose names are ASCII letters, digits, ".", "_" and "-", not starting with "."; an absolute or
// climbing path fails the whole install), requires a `plugin.toml`, then renames the staging
// folder into place (never over an installed plugin: one placed meanwhile makes it the text of a
// plugin already installed). A failure leaves no staging folder.
std::expected<std::string, std::string> install_plugin_from_zip(std::string_view bytes, std::string_view id,
                                                                std::string_view url,
                                                                std::size_t max_entry_bytes = web::DownloadLimits{}.max_bytes);

// {"plugins":[{"id","name","description","version","source","installed"}],"count":n}; installed
// when a loaded plugin's folder has the entry's id.
std::string market_plugins_json(const MarketAccess& access = {});

// "插件市场：", two lines per entry ("{✅|·} `{id}` — {description} ({version})" and
// "    /tools install {id}"), then "安装后执行 /tools reload。".
std::string market_listing_text(const MarketAccess& access = {});

}  // namespace zelt::mcp
