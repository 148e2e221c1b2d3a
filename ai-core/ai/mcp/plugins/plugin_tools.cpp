#include "ai/mcp/plugins/plugin_tools.hpp"

#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "ai/mcp/plugins/plugin_settings.hpp"
#include "ai/mcp/plugins/plugin_signature.hpp"
#include "ai/sandbox/exec_audit.hpp"
#include "ai/tool_catalog/execute/custom_tool_store.hpp"
#include "base/file_bytes.hpp"
#include "base/paths.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::mcp {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::string_view kPluginLog = "ai.plugin";
// The audit line shows this much of a template.
constexpr std::size_t kAuditTemplateChars = 200;

std::string without_trailing_newlines(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// The plugin of one folder, or the first reason it does not load.
std::expected<LoadedPlugin, std::string> load_one(const fs::path& folder, bool signatures_required) {
  auto bytes = base::read_file_bytes(folder / kPluginManifestFile);
  if (!bytes) return std::unexpected(fmt::format("读 plugin.toml: {}", bytes.error().message));
  if (!*bytes) return std::unexpected(fmt::format("读 plugin.toml: {}", std::system_category().message(ENOENT)));
  if (!base::is_valid_utf8(**bytes)) return std::unexpected(std::string("读 plugin.toml: stream did not contain valid UTF-8"));
  auto manifest = read_plugin_manifest(**bytes);
  if (!manifest) return std::unexpected(fmt::format("解析 TOML: {}", without_trailing_newlines(manifest.error().report())));
  auto parameters = resolve_plugin_parameters(*manifest);
  if (!parameters) return std::unexpected(std::move(parameters.error()));
  if (auto refused = sandbox::find_dangerous_command_fragment(manifest->command_template))
    return std::unexpected(std::move(*refused));
  const bool is_signed = manifest->signature && !base::is_unicode_blank(*manifest->signature);
  if (auto checked = check_plugin_signature(manifest->name, manifest->version, manifest->publisher,
                                            manifest->command_template, manifest->signature, signatures_required,
                                            folder);
      !checked)
    return std::unexpected(std::move(checked.error().message));
  const std::string folder_name = folder.filename().string();
  std::string dir = base::is_valid_utf8(folder_name) ? folder_name : manifest->name;
  if (!is_plugin_dir_name(dir)) return std::unexpected(fmt::format("插件目录名非法: {}", dir));
  return LoadedPlugin{std::move(manifest->name), std::move(manifest->description),
                      std::move(manifest->command_template), std::move(dir), std::move(*parameters), is_signed};
}

}  // namespace

bool is_plugin_dir_name(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!kept) return false;
  }
  return true;
}

std::expected<json, std::string> resolve_plugin_parameters(const PluginManifest& manifest) {
  if (manifest.parameters) return *manifest.parameters;
  if (manifest.parameters_json) {
    try {
      return json::parse(*manifest.parameters_json);
    } catch (const json::parse_error& e) {
      return std::unexpected(fmt::format("parameters_json: {}", e.what()));
    }
  }
  return json{{"type", "object"}, {"properties", json::object()}};
}

fs::path plugin_tools_dir() { return base::data_path("ai/plugins/tools"); }

std::vector<LoadedPlugin> load_plugin_tools() {
  const fs::path root = plugin_tools_dir();
  std::vector<LoadedPlugin> loaded;
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return loaded;
  fs::directory_iterator it(root, ec);
  if (ec) {
    log::warn(kPluginLog, fmt::format("无法读取插件目录 {}: {}", root.string(), ec.message()));
    return loaded;
  }
  const bool signatures_required = plugin_require_signed();
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    // The kind of the entry's target: a link to a folder counts as a folder.
    std::error_code kind_error;
    if (!fs::is_directory(it->status(kind_error)) || kind_error) continue;
    const fs::path folder = it->path();
    auto plugin = load_one(folder, signatures_required);
    if (!plugin) {
      log::warn(kPluginLog, fmt::format("跳过插件 {}: {}", folder.string(), plugin.error()));
      continue;
    }
    sandbox::append_exec_audit("plugin_load", plugin->name,
                               fmt::format("dir={} signed={} tpl={}", plugin->dir, plugin->is_signed,
                                           base::truncate_chars(plugin->command_template, kAuditTemplateChars)));
    loaded.push_back(std::move(*plugin));
  }
  return loaded;
}

std::vector<std::string> installed_plugin_dirs(const std::vector<LoadedPlugin>& plugins) {
  std::vector<std::string> dirs;
  dirs.reserve(plugins.size());
  for (const auto& plugin : plugins) dirs.push_back(plugin.dir);
  return dirs;
}

void install_plugin_tools() {
  tools::install_plugin_tool_source([] {
    std::vector<tools::PluginToolDeclaration> declared;
    for (auto& plugin : load_plugin_tools())
      declared.push_back(tools::PluginToolDeclaration{std::move(plugin.name), std::move(plugin.description),
                                                      std::move(plugin.command_template),
                                                      std::move(plugin.parameters), std::move(plugin.dir)});
    return declared;
  });
}

}  // namespace zelt::mcp
