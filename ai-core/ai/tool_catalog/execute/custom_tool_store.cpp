#include "ai/tool_catalog/execute/custom_tool_store.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "ai/tool_catalog/execute/dispatch_services.hpp"
#include "ai/tool_catalog/execute/tools_in_flight.hpp"
#include "ai/tool_catalog/registry/tool_def_lists.hpp"
#include "ai/tool_catalog/registry/tool_names.hpp"
#include "base/atomic_write.hpp"
#include "base/file_bytes.hpp"
#include "base/paths.hpp"
#include "base/record/record.hpp"
#include "log/log.hpp"

namespace zelt::tools {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::string_view kCustomToolStoreLog = "ai.tool";
constexpr std::array<std::string_view, 6> kPropertyTypes = {"string", "number", "integer",
                                                            "boolean", "array", "object"};

struct PluginSlot {
  std::shared_mutex mu;
  PluginToolSource source;  // guarded by mu
};

PluginSlot& plugin_slot() {
  static PluginSlot* slot = new PluginSlot();  // lives until the process ends
  return *slot;
}

std::vector<PluginToolDeclaration> installed_plugin_tools() {
  PluginToolSource source;
  {
    auto& slot = plugin_slot();
    std::shared_lock lock(slot.mu);
    source = slot.source;
  }
  return source ? source() : std::vector<PluginToolDeclaration>{};
}

// The registered tools with `tool` replacing those of its name, at the end.
std::vector<CustomTool> with_replaced(std::span<const CustomTool> registered, const CustomTool& tool) {
  std::vector<CustomTool> next;
  for (const auto& entry : registered)
    if (entry.name != tool.name) next.push_back(entry);
  next.push_back(tool);
  return next;
}

// Runs `build` on the registered tools under the write lock; its new list is saved and, only when
// the save succeeded, becomes the registry's. The failure text of `build` or of the save.
// What the file is to hold after a change of `changed_name` that leaves the registry at `next`:
// the user's tools of `next`, and the user's stored tools that a plugin tool of the same name
// hides in the registry (a change of another tool must not drop them from the file).
std::vector<CustomTool> stored_list(const std::vector<CustomTool>& next, std::string_view changed_name) {
  std::vector<CustomTool> list = next;
  auto stored = load_custom_tools();
  if (!stored) return list;
  const auto held = [&](const CustomTool& tool, bool as_plugin) {
    return std::any_of(next.begin(), next.end(), [&](const CustomTool& entry) {
      return entry.name == tool.name && is_plugin_tool(entry) == as_plugin;
    });
  };
  for (auto& tool : *stored)
    if (!is_plugin_tool(tool) && tool.name != changed_name && held(tool, true) && !held(tool, false))
      list.push_back(std::move(tool));
  return list;
}

std::expected<void, std::string> change_registry(
    std::string_view changed_name,
    const std::function<std::expected<std::vector<CustomTool>, std::string>(const std::vector<CustomTool>&)>& build) {
  std::optional<std::string> failure;
  auto changed = update_custom_tools([&](std::vector<CustomTool>& registered) {
    auto next = build(registered);
    if (!next) {
      failure = std::move(next.error());
      return;
    }
    if (auto saved = save_custom_tools(stored_list(*next, changed_name)); !saved) {
      failure = std::move(saved.error());
      return;
    }
    registered = std::move(*next);
  });
  if (!changed) return changed;
  if (failure) return std::unexpected(std::move(*failure));
  return {};
}

}  // namespace

void install_plugin_tool_source(PluginToolSource source) {
  auto& slot = plugin_slot();
  std::unique_lock lock(slot.mu);
  slot.source = std::move(source);
}

fs::path custom_tools_path() { return base::data_path("ai") / "custom_tools.json"; }

std::expected<std::vector<CustomTool>, std::string> load_custom_tools() {
  auto bytes = base::read_file_bytes(custom_tools_path());
  if (!bytes) return std::unexpected(fmt::format("读取自定义工具失败: {}", bytes.error().message));
  if (!*bytes) return std::vector<CustomTool>{};
  auto tools = record::from_text<std::vector<CustomTool>>(**bytes);
  if (!tools) return std::unexpected(fmt::format("解析自定义工具失败: {}", tools.error().message));
  return std::move(*tools);
}

std::expected<void, std::string> save_custom_tools(const std::vector<CustomTool>& tools) {
  std::vector<CustomTool> kept;
  for (const auto& tool : tools)
    if (!is_plugin_tool(tool)) kept.push_back(tool);
  const fs::path path = custom_tools_path();
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return std::unexpected(fmt::format("创建目录失败: {}", ec.message()));
  std::string text;
  try {
    text = record::to_text_pretty(kept);
  } catch (const std::exception& e) {
    return std::unexpected(fmt::format("序列化失败: {}", e.what()));
  }
  // Atomically: a crash in the middle of the write must not lose the user's tools.
  if (auto written = base::atomic_write_str(path, text); !written)
    return std::unexpected(fmt::format("写入失败: {}", written.error().message));
  return {};
}

std::optional<std::string> validate_custom_tool_schema(const json& parameters, std::string_view name) {
  if (!parameters.is_object()) return fmt::format("工具 `{}` 的 parameters 必须是 JSON 对象", name);
  const auto type = parameters.find("type");
  if (type == parameters.end() || !type->is_string() || type->get<std::string>() != "object") {
    const std::string shown = type != parameters.end() && type->is_string() ? type->get<std::string>() : "";
    return fmt::format("工具 `{}` 的 parameters.type 必须是 \"object\"，当前是 \"{}\"", name, shown);
  }
  const auto properties = parameters.find("properties");
  if (properties == parameters.end() || !properties->is_object()) return std::nullopt;
  for (const auto& [key, definition] : properties->items()) {
    if (!definition.is_object())
      return fmt::format("工具 `{}` 的属性 `{}` 定义必须是 JSON 对象，不能是裸字符串", name, key);
    const auto property_type = definition.find("type");
    const std::string type_text =
        property_type != definition.end() && property_type->is_string() ? property_type->get<std::string>() : "";
    if (std::find(kPropertyTypes.begin(), kPropertyTypes.end(), type_text) == kPropertyTypes.end())
      return fmt::format("工具 `{}` 的属性 `{}` 的 type 无效: \"{}\"。合法值: string/number/integer/boolean/array/object",
                         name, key, type_text);
    if (const auto values = definition.find("enum"); values != definition.end() && !values->is_array())
      return fmt::format("工具 `{}` 的属性 `{}` 的 enum 必须是数组", name, key);
  }
  return std::nullopt;
}

bool is_catalogue_tool_name(std::string_view name) {
  return is_builtin_tool_name(name) || is_builtin_tool_name(canonical_tool_name(name));
}

void add_plugin_tools(std::vector<CustomTool>& tools) {
  std::erase_if(tools, is_plugin_tool);
  for (auto& declared : installed_plugin_tools()) {
    if (validate_custom_tool_schema(declared.parameters, declared.name)) continue;
    // A plugin tool named like a catalogue tool would be a second function of one name.
    if (is_catalogue_tool_name(declared.name)) continue;
    std::erase_if(tools, [&](const CustomTool& tool) { return tool.name == declared.name; });
    tools.push_back(CustomTool{std::move(declared.name), std::move(declared.description),
                               std::move(declared.parameters), std::move(declared.command_template),
                               fmt::format("plugin:{}", declared.plugin_name)});
  }
}

std::expected<void, std::string> register_custom_tool(CustomTool tool) {
  if (auto refused = validate_custom_tool_schema(tool.parameters, tool.name)) return std::unexpected(std::move(*refused));
  if (is_catalogue_tool_name(tool.name))
    return std::unexpected(fmt::format("工具名 `{}` 是内置工具，不能注册为自定义工具（请换一个名字）", tool.name));
  if (const auto services = dispatch_services(); services->scan_dangerous_command) {
    if (auto finding = services->scan_dangerous_command(tool.command_template))
      return std::unexpected(std::move(*finding));
  }
  auto changed = change_registry(tool.name, [&](const std::vector<CustomTool>& registered) -> std::expected<std::vector<CustomTool>, std::string> {
    return with_replaced(registered, tool);
  });
  if (!changed) return changed;
  log::info(kCustomToolStoreLog, "注册自定义工具成功");
  return {};
}

std::expected<void, std::string> unregister_custom_tool(std::string_view name) {
  auto changed = change_registry(name, [&](const std::vector<CustomTool>& registered) -> std::expected<std::vector<CustomTool>, std::string> {
    std::vector<CustomTool> next;
    for (const auto& tool : registered)
      if (tool.name != name) next.push_back(tool);
    if (next.size() == registered.size()) return std::unexpected(fmt::format("未找到自定义工具: {}", name));
    return next;
  });
  if (!changed) return changed;
  log::info(kCustomToolStoreLog, fmt::format("已移除自定义工具: {}", name));
  return {};
}

std::expected<std::string, std::string> reload_plugin_tools(const ReloadWait& wait) {
  const auto began = std::chrono::steady_clock::now();
  while (const auto in_flight = tools_in_flight().load(std::memory_order_seq_cst)) {
    if (std::chrono::steady_clock::now() - began >= wait.limit) {
      log::warn(kCustomToolStoreLog, fmt::format("插件热重载：仍有 {} 个工具进行中，超时后强制换表", in_flight));
      break;
    }
    std::this_thread::sleep_for(wait.step);
  }
  auto tools = load_custom_tools();
  if (!tools) return std::unexpected(std::move(tools.error()));
  add_plugin_tools(*tools);
  const auto plugin_tools = static_cast<std::size_t>(std::ranges::count_if(*tools, is_plugin_tool));
  if (auto replaced = replace_custom_tools(std::move(*tools)); !replaced) return std::unexpected(std::move(replaced.error()));
  return fmt::format("已加载 {} 个工具插件。", plugin_tools);
}

std::expected<std::size_t, std::string> reload_custom_tools() {
  auto tools = load_custom_tools();
  if (!tools) return std::unexpected(std::move(tools.error()));
  add_plugin_tools(*tools);
  const std::size_t count = tools->size();
  if (auto replaced = replace_custom_tools(std::move(*tools)); !replaced) return std::unexpected(std::move(replaced.error()));
  return count;
}

void register_custom_tool_operation_bodies() {
  register_tool_body("register_custom_tool", ToolRoad::Approved, [](const ToolBodyCall& call) {
    ZELT_REQUIRED_ARG(name, call, "name");
    ZELT_REQUIRED_ARG(description, call, "description");
    json parameters = json::object();
    if (auto it = call.arguments.find("parameters"); it != call.arguments.end()) parameters = *it;
    ZELT_REQUIRED_ARG(command_template, call, "command_template");
    if (auto registered = register_custom_tool(CustomTool{name, description, std::move(parameters), command_template, std::nullopt});
        !registered)
      return ToolBodyOutcome::refused(std::move(registered.error()));
    log::info(kCustomToolStoreLog, fmt::format("已注册自定义工具: {}", name));
    return ToolBodyOutcome::output(fmt::format("✅ 自定义工具 `{}` 已注册，后续对话可调用", name));
  });
  register_tool_body("unregister_custom_tool", ToolRoad::Approved, [](const ToolBodyCall& call) {
    ZELT_REQUIRED_ARG(name, call, "name");
    if (auto removed = unregister_custom_tool(name); !removed) return ToolBodyOutcome::refused(std::move(removed.error()));
    return ToolBodyOutcome::output(fmt::format("✅ 自定义工具 `{}` 已移除", name));
  });
}

}  // namespace zelt::tools
