// Installed tool plugins: the folders of `<data>/ai/plugins/tools`, each with a `plugin.toml`,
// scanned and checked anew at every load (manifest, parameter schema, command template, signature,
// folder name) and handed to the custom tool registry as tools whose source is "plugin:" and the
// folder's name. Nothing is kept between calls. Log target "ai.plugin"; every plugin loaded writes
// an execution audit line "plugin_load". Any thread; two loads read the folder independently.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/mcp/plugin_manifest.hpp"

namespace zelt::mcp {

// One plugin that passed every check of the load.
struct LoadedPlugin {
  std::string name;
  std::string description;
  std::string command_template;
  // The folder's name (the manifest's `name` when the folder's is not UTF-8).
  std::string dir;
  nlohmann::json parameters;
  // The manifest carries a signature that is not blank.
  bool is_signed = false;
};

// The tool's parameter schema: `parameters` when present (of any JSON kind), else `parameters_json`
// parsed ("parameters_json: {}" with the parser's message when it does not parse), else
// {"type":"object","properties":{}}. Not validated here: the registry does that.
std::expected<nlohmann::json, std::string> resolve_plugin_parameters(const PluginManifest& manifest);

// True for a folder name of ASCII letters, digits, "-" and "_" only (not empty): the names under
// which a plugin is loaded and installed.
bool is_plugin_dir_name(std::string_view name);

// `<data>/ai/plugins/tools`, resolved anew at every call; the installer writes here too.
std::filesystem::path plugin_tools_dir();

// The plugins that pass, in the order the folder enumerates. No folder: empty, silently. A folder
// that cannot be enumerated: WARN "无法读取插件目录 {}: {}". A plugin that fails a step: WARN "跳过插件
// {folder}: {reason}" with the first reason of "读 plugin.toml: {}", "解析 TOML: {}",
// "parameters_json: {}", the template check's, the signature check's, "插件目录名非法: {}"; the
// others load as usual. Plain files in the folder are passed over silently.
std::vector<LoadedPlugin> load_plugin_tools();

// The `dir` of each plugin, in list order.
std::vector<std::string> installed_plugin_dirs(const std::vector<LoadedPlugin>& plugins);

// Fills the custom tool registry's plugin source with load_plugin_tools, so the registry's build
// and every reload rescan the folder. Start-up of every host of sessions.
void install_plugin_tools();

}  // namespace zelt::mcp
