#include "ai/mcp/plugins/plugin_market.hpp"

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/mcp/mcp_server_entry.hpp"
#include "ai/mcp/plugin_manifest.hpp"
#include "ai/mcp/plugins/plugin_install_steps.hpp"
#include "ai/mcp/plugins/plugin_settings.hpp"
#include "ai/mcp/plugins/plugin_tools.hpp"
#include "ai/sandbox/exec_audit.hpp"
#include "base/atomic_write.hpp"
#include "base/file_bytes.hpp"
#include "base/paths.hpp"
#include "base/platform/zip_memory.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::mcp {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPluginLog = "ai.plugin";
constexpr std::string_view kBuiltinEcho = "builtin:echo-demo";
constexpr std::string_view kEchoManifest =
    "# installed from marketplace builtin:echo-demo\n"
    "name = \"echo_demo\"\n"
    "description = \"Echo a message (example ToolPlugin)\"\n"
    "command_template = \"echo {{text}}\"\n"
    "parameters_json = '''{\"type\":\"object\",\"properties\":{\"text\":{\"type\":\"string\"}},\"required\":[\"text\"]}'''\n";

using Install = std::expected<std::string, std::string>;

std::unexpected<std::string> refused(std::string text) { return std::unexpected(std::move(text)); }

bool is_address(std::string_view text) { return text.starts_with("http://") || text.starts_with("https://"); }

void append_new(std::vector<MarketEntry>& entries, std::vector<MarketEntry> more) {
  for (auto& entry : more) {
    const bool listed = std::ranges::any_of(entries, [&](const MarketEntry& held) { return held.id == entry.id; });
    if (!listed) entries.push_back(std::move(entry));
  }
}

std::string already_installed(std::string_view id, const fs::path& target) {
  return fmt::format("插件 `{}` 已存在于 {}（可用 /tools reload）", id, target.string());
}

bool exists_at(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// Puts the filled staging folder into place as the plugin `id`'s folder: true when placed, false
// when the plugin was installed meanwhile (the caller answers already_installed), else the error.
std::expected<bool, std::string> place(PluginStaging& staging, const fs::path& target) {
  auto placed = staging.place(target);
  if (!placed) return refused(std::move(placed.error()));
  return *placed == PluginStaging::Placed::Done;
}

// A zip entry's path that is absolute or climbs above the archive's root ("a/../../b").
bool escapes_archive(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return true;
  if (name.starts_with('/') || name.starts_with('\\')) return true;
  if (name.size() >= 2 && name[1] == ':') return true;
  int depth = 0;
  std::size_t at = 0;
  while (at <= name.size()) {
    const std::size_t end = std::min(name.find_first_of("/\\", at), name.size());
    const std::string_view part = name.substr(at, end - at);
    if (part == "..") {
      if (--depth < 0) return true;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    at = end + 1;
  }
  return false;
}

bool is_package_file_name(std::string_view name) {
  for (const char c : name) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                      c == '_' || c == '-';
    if (!kept) return false;
  }
  return true;
}

// The staging folder filled from the archive; its failures are the install's error texts.
std::expected<bool, std::string> unpack_flat(std::string_view bytes, const fs::path& staging, std::size_t max_entry_bytes) {
  auto archive = platform::ZipMemoryArchive::open(bytes);
  if (!archive) {
    const std::string& text = archive.error().message;
    return refused(text.starts_with("zip") ? text : fmt::format("zip: {}", text));
  }
  bool has_manifest = false;
  for (const auto& entry : archive->entries()) {
    const std::string_view path = entry.name;
    if (entry.folder || path.ends_with('/') || path.ends_with('\\')) continue;
    if (escapes_archive(path)) return refused("zip 含非法路径");
    const std::string_view name = path.substr(path.find_last_of('/') + 1);
    if (name.empty() || !base::is_valid_utf8(name) || name.starts_with('.')) continue;
    if (name == kPluginManifestFile) has_manifest = true;
    if (!is_package_file_name(name)) continue;
    auto content = archive->read(entry, max_entry_bytes);
    if (!content) return refused(std::move(content.error().message));
    if (auto written = base::atomic_write_str(staging / name, *content); !written)
      return refused(std::move(written.error().message));
  }
  return has_manifest;
}

std::expected<void, std::string> copy_direct_files(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  fs::create_directories(target, ec);
  if (ec) return refused(ec.message());
  fs::directory_iterator it(source, ec);
  if (ec) return refused(ec.message());
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return refused(ec.message());
    std::error_code kind_error;
    // Links and junctions point elsewhere: only plain files of the folder itself are copied.
    if (!fs::is_regular_file(it->symlink_status(kind_error)) || kind_error) continue;
    fs::copy_file(it->path(), target / it->path().filename(), fs::copy_options::overwrite_existing, ec);
    if (ec) return refused(ec.message());
  }
  if (ec) return refused(ec.message());
  return {};
}

Install install_entry(const MarketEntry& entry, const MarketAccess& access) {
  // The id becomes a folder name: an index (a remote one above all) must not name a path.
  if (!is_plugin_dir_name(entry.id)) return refused(fmt::format("插件 id `{}` 非法（只允许字母/数字/-/_）", entry.id));
  const fs::path target = plugin_tools_dir() / entry.id;
  if (is_plugin_installed_at(target)) return already_installed(entry.id, target);
  const std::string_view source = entry.source;
  // Both local forms fill a staging folder that becomes the plugin's folder whole.
  if (source.starts_with("builtin:")) {
    if (source != kBuiltinEcho) return refused(fmt::format("未知内置插件 `{}`", source.substr(8)));
    auto staging = PluginStaging::create(entry.id);
    if (!staging) return refused(std::move(staging.error()));
    if (auto written = base::atomic_write_str(staging->path() / kPluginManifestFile, kEchoManifest); !written)
      return refused(std::move(written.error().message));
    auto placed = place(*staging, target);
    if (!placed) return refused(std::move(placed.error()));
    if (!*placed) return already_installed(entry.id, target);
    sandbox::append_exec_audit("plugin_install", entry.id, "builtin");
    log::info(kPluginLog, fmt::format("已安装内置插件 {}", entry.id));
    return fmt::format("已安装 `{}` → {}。执行 /tools reload。", entry.id, target.string());
  }
  if (source.starts_with("file:")) {
    const std::string folder(source.substr(5));
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return refused(fmt::format("源目录不存在：{}", folder));
    if (!fs::is_regular_file(fs::path(folder) / kPluginManifestFile, ec)) return refused("源目录缺少 plugin.toml");
    auto staging = PluginStaging::create(entry.id);
    if (!staging) return refused(std::move(staging.error()));
    if (auto copied = copy_direct_files(folder, staging->path()); !copied) return refused(std::move(copied.error()));
    auto placed = place(*staging, target);
    if (!placed) return refused(std::move(placed.error()));
    if (!*placed) return already_installed(entry.id, target);
    sandbox::append_exec_audit("plugin_install", entry.id, fmt::format("file:{}", folder));
    return fmt::format("已从 {} 安装 `{}`。执行 /tools reload。", folder, entry.id);
  }
  if (is_address(source)) return install_plugin_from_url(source, entry.id, access);
  return refused(fmt::format("不支持的 source：{}", source));
}

}  // namespace

MarketEntry builtin_market_entry() {
  return MarketEntry{"echo-demo", "echo_demo", "Echo a message (example ToolPlugin)", "1.0.0", std::string(kBuiltinEcho)};
}

std::string_view builtin_echo_manifest() { return kEchoManifest; }

fs::path market_index_path() { return base::data_path("ai/plugins/marketplace/index.json"); }

std::vector<MarketEntry> local_market_entries() {
  std::vector<MarketEntry> entries{builtin_market_entry()};
  auto bytes = base::read_file_bytes(market_index_path());
  if (!bytes || !*bytes) return entries;
  if (auto index = record::from_text<MarketIndex>(**bytes)) append_new(entries, std::move(index->plugins));
  return entries;
}

std::vector<MarketEntry> market_entries(const MarketAccess& access) {
  std::vector<MarketEntry> entries = local_market_entries();
  const std::string address = plugin_market_url();
  if (address.empty()) return entries;
  auto url = validate_mcp_url(address);
  if (!url) return entries;
  auto body = web::download_checked(*url, access.allowlist,
                                    web::DownloadLimits{.timeout = access.index_timeout, .max_bytes = access.download.max_bytes});
  if (!body) return entries;
  if (auto index = record::from_text<MarketIndex>(*body)) append_new(entries, std::move(index->plugins));
  return entries;
}

Install install_plugin_from_market(std::string_view argument, const MarketAccess& access) {
  const std::string_view wanted = base::trim_unicode_space(argument);
  if (wanted.empty()) return refused("用法：/tools install <市场 id 或 URL>");
  if (is_address(wanted)) return install_plugin_from_url(wanted, std::nullopt, access);
  for (const auto& entry : market_entries(access))
    if (entry.id == wanted || entry.name == wanted) return install_entry(entry, access);
  return refused(fmt::format("市场中未找到 `{}`，先 /tools market", wanted));
}

Install install_plugin_from_url(std::string_view url, std::optional<std::string> id, const MarketAccess& access) {
  auto address = validate_mcp_url(url);
  if (!address) return refused(std::move(address.error()));
  auto body = web::download_checked(*address, access.allowlist, access.download);
  if (!body) return refused(std::move(body.error().message));
  const std::string plugin_id = id ? std::move(*id) : plugin_id_from_url(*address);
  if (plugin_id.empty()) return refused("无法从 URL 推断插件 id");
  if (!is_plugin_dir_name(plugin_id)) return refused(fmt::format("插件 id `{}` 非法（只允许字母/数字/-/_）", plugin_id));
  if (body->size() >= 4 && body->starts_with("PK")) return install_plugin_from_zip(*body, plugin_id, *address, access.download.max_bytes);
  const std::string text = base::decode_utf8_lossy(*body);
  if (text.find("name =") == std::string::npos || text.find("command_template") == std::string::npos)
    return refused("仅支持 plugin.toml 文本或含 plugin.toml 的 zip 包");
  const fs::path target = plugin_tools_dir() / plugin_id;
  bool placed_whole = false;
  if (!exists_at(target)) {
    // A new plugin's folder is filled beside it and renamed into place whole.
    auto staging = PluginStaging::create(plugin_id);
    if (!staging) return refused(std::move(staging.error()));
    if (auto written = base::atomic_write_str(staging->path() / kPluginManifestFile, text); !written)
      return refused(std::move(written.error().message));
    auto placed = place(*staging, target);
    if (!placed) return refused(std::move(placed.error()));
    placed_whole = *placed;
  }
  // A folder there already (another install's, placed meanwhile, too) has its manifest replaced.
  if (!placed_whole) {
    remove_plugin_install_leftovers();
    if (auto written = base::atomic_write_str(target / kPluginManifestFile, text); !written)
      return refused(std::move(written.error().message));
  }
  sandbox::append_exec_audit("plugin_install", plugin_id, *address);
  return fmt::format("已从 URL 安装 `{}` → {}。执行 /tools reload。", plugin_id, target.string());
}

Install install_plugin_from_zip(std::string_view bytes, std::string_view id, std::string_view url,
                                std::size_t max_entry_bytes) {
  if (!is_plugin_dir_name(id)) return refused(fmt::format("插件 id `{}` 非法（只允许字母/数字/-/_）", id));
  const fs::path target = plugin_tools_dir() / id;
  if (is_plugin_installed_at(target)) return already_installed(id, target);
  auto staging = PluginStaging::create(id);
  if (!staging) return refused(std::move(staging.error()));
  auto unpacked = unpack_flat(bytes, staging->path(), max_entry_bytes);
  if (!unpacked) return refused(remove_dir_on_error(staging->path(), Error(std::move(unpacked.error()))));
  if (!*unpacked) return refused(remove_dir_on_error(staging->path(), Error("zip 内未找到 plugin.toml")));
  auto placed = place(*staging, target);
  if (!placed) return refused(std::move(placed.error()));
  if (!*placed) return already_installed(id, target);
  sandbox::append_exec_audit("plugin_install", id, fmt::format("zip:{}", url));
  return fmt::format("已从 zip 安装 `{}` → {}。执行 /tools reload。", id, target.string());
}

std::string market_plugins_json(const MarketAccess& access) {
  const std::vector<std::string> installed = installed_plugin_dirs(load_plugin_tools());
  const std::vector<MarketEntry> entries = market_entries(access);
  nlohmann::ordered_json plugins = nlohmann::ordered_json::array();
  for (const auto& entry : entries)
    plugins.push_back({{"id", entry.id},
                       {"name", entry.name},
                       {"description", entry.description},
                       {"version", entry.version},
                       {"source", entry.source},
                       {"installed", std::ranges::find(installed, entry.id) != installed.end()}});
  return nlohmann::ordered_json{{"plugins", std::move(plugins)}, {"count", entries.size()}}.dump();
}

std::string market_listing_text(const MarketAccess& access) {
  const std::vector<std::string> installed = installed_plugin_dirs(load_plugin_tools());
  std::string text = "插件市场：";
  for (const auto& entry : market_entries(access)) {
    const bool is_installed = std::ranges::find(installed, entry.id) != installed.end();
    text += fmt::format("\n{} `{}` — {} ({})\n    /tools install {}", is_installed ? "✅" : "·", entry.id,
                        entry.description, entry.version, entry.id);
  }
  text += "\n安装后执行 /tools reload。";
  return text;
}

}  // namespace zelt::mcp
