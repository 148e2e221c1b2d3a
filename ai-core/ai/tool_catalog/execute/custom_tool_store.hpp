// The keeping of custom tools: the user's tools in `custom_tools.json` (in the data directory's
// `ai` folder), the plugins' tools merged in from the installed plugins, the parameter schema
// check, registration and removal, and the reload that swaps the registry while no tool call
// runs. The registry itself is custom_tool.hpp's; this file changes it only through
// update_custom_tools / replace_custom_tools, so every change empties the cached tool lists.
//
// Registration and removal write the file first (atomically) and change the registry only after
// the write succeeded, so the two never disagree after an error; a user's tool that a plugin tool
// of its name hides stays in the file through changes of other tools. Log target "ai.tool".
//
// Thread-safety: any thread; registration and removal hold the registry's write lock while the
// file is written.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/tool_catalog/execute/tool_body_registry.hpp"
#include "ai/tool_catalog/registry/custom_tool.hpp"

namespace zelt::tools {

// One tool an installed plugin declares.
struct PluginToolDeclaration {
  std::string name;
  std::string description;
  std::string command_template;
  nlohmann::json parameters;
  std::string plugin_name;
};

// The installed plugins' tools, as the plugin subsystem lists them now. Without an installed
// source (no plugin subsystem in this build) there are no plugin tools.
using PluginToolSource = std::function<std::vector<PluginToolDeclaration>()>;

// Installs (or, with an empty function, removes) the plugin tool source. Start-up and tests.
void install_plugin_tool_source(PluginToolSource source);

// DATA/ai/custom_tools.json.
std::filesystem::path custom_tools_path();

// The tools stored in the file; empty when there is no file. Errors: "读取自定义工具失败: {}",
// "解析自定义工具失败: {}".
std::expected<std::vector<CustomTool>, std::string> load_custom_tools();

// Writes the user tools of `tools` (plugin tools left out, order kept) as a pretty JSON array
// (two spaces, keys in field order, `source` left out when absent), atomically. Errors:
// "创建目录失败: {}", "序列化失败: {}", "写入失败: {}".
std::expected<void, std::string> save_custom_tools(const std::vector<CustomTool>& tools);

// Nothing when `parameters` is an object schema whose properties are objects with a valid `type`
// and an array `enum`; otherwise the first rule's refusal text naming the tool `name`.
std::optional<std::string> validate_custom_tool_schema(const nlohmann::json& parameters, std::string_view name);

// True when `name` (as given, or by its catalogue name) is a built-in catalogue tool: a custom
// tool of that name would reach providers as a second function of one name.
bool is_catalogue_tool_name(std::string_view name);

// Replaces the plugin tools of `tools` by those the plugins declare now: each one with a valid
// schema and a name that is no catalogue tool's replaces every entry of its name and goes to the
// end with source "plugin:{plugin}"; the others are skipped silently.
void add_plugin_tools(std::vector<CustomTool>& tools);

// Validates `tool` (schema, catalogue name, dangerous-fragment scan of the template), then saves
// the registry with `tool` replacing any tool of its name at the end, then swaps the registry.
// The error text of the first failing step; the registry is unchanged on error.
std::expected<void, std::string> register_custom_tool(CustomTool tool);

// Removes every tool named `name` (file first, then registry). "未找到自定义工具: {name}" when
// there is none.
std::expected<void, std::string> unregister_custom_tool(std::string_view name);

// How long a reload waits for the calls in flight (tests shorten it).
struct ReloadWait {
  std::chrono::milliseconds step{20};
  std::chrono::milliseconds limit{5000};
};

// The reload of "/tools reload" and of a configuration reload: waits while tools_in_flight() is
// not zero (in `wait.step` steps; once `wait.limit` has passed it logs WARN "插件热重载：仍有 {n}
// 个工具进行中，超时后强制换表" and stops waiting), then loads the file, merges the plugin tools
// (rescanning the plugins) and swaps the registry. The report "已加载 {} 个工具插件。" with the
// number of plugin tools now registered, or the file's error (the registry unchanged).
std::expected<std::string, std::string> reload_plugin_tools(const ReloadWait& wait = {});

// The tool registry's reload: the file and the plugin tools into the registry, without waiting;
// the number of tools now registered.
std::expected<std::size_t, std::string> reload_custom_tools();

// Registers the approved road's `register_custom_tool` (`name`, `description`,
// `command_template` required strings, `parameters` any value, an empty object when absent) and
// `unregister_custom_tool` (`name`): "✅ 自定义工具 `{}` 已注册，后续对话可调用" and
// "✅ 自定义工具 `{}` 已移除", each failure refused with its text. Idempotent; call at start-up.
void register_custom_tool_operation_bodies();

}  // namespace zelt::tools
