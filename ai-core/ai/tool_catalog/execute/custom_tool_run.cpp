#include "ai/tool_catalog/execute/custom_tool_run.hpp"

#include <optional>
#include <utility>

#include <fmt/format.h>

#include "ai/tool_catalog/execute/dispatch_services.hpp"
#include "ai/tool_catalog/registry/tenant_seam.hpp"
#include "log/log.hpp"

namespace zelt::tools {
namespace {

bool is_key_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

}  // namespace

std::string shell_single_quote(std::string_view value) {
  std::string quoted = "'";
  for (char c : value) {
    if (c == '\'') quoted += "'\\''";
    else quoted += c;
  }
  quoted += '\'';
  return quoted;
}

namespace {

// The key of a placeholder opened by `open` at `at` and closed by `close`, and where it ends.
std::optional<std::pair<std::string_view, std::size_t>> placeholder_at(std::string_view text, std::size_t at,
                                                                       std::string_view open, std::string_view close) {
  if (text.substr(at, open.size()) != open) return std::nullopt;
  std::size_t end = at + open.size();
  while (end < text.size() && is_key_char(text[end])) ++end;
  if (end == at + open.size() || text.substr(end, close.size()) != close) return std::nullopt;
  return std::pair{text.substr(at + open.size(), end - at - open.size()), end + close.size()};
}

}  // namespace

std::string build_custom_tool_command(std::string_view command_template, const nlohmann::json& arguments) {
  std::string command;
  std::size_t i = 0;
  while (i < command_template.size()) {
    // "{{key}}", the plugins' form: strings quoted, numbers and booleans bare, any other value
    // leaves the placeholder. One pass, so no inserted value is read as a placeholder again.
    if (const auto doubled = placeholder_at(command_template, i, "{{", "}}"); doubled && arguments.is_object()) {
      const auto it = arguments.find(std::string(doubled->first));
      if (it != arguments.end() && (it->is_string() || it->is_number() || it->is_boolean())) {
        command += it->is_string() ? shell_single_quote(it->get_ref<const std::string&>()) : it->dump();
        i = doubled->second;
        continue;
      }
      command.append(command_template.substr(i, doubled->second - i));
      i = doubled->second;
      continue;
    }
    if (command_template[i] == '{') {
      std::size_t end = i + 1;
      while (end < command_template.size() && is_key_char(command_template[end])) ++end;
      if (end < command_template.size() && command_template[end] == '}' && end > i + 1 && arguments.is_object()) {
        auto it = arguments.find(std::string(command_template.substr(i + 1, end - i - 1)));
        if (it != arguments.end()) {
          command += shell_single_quote(it->is_string() ? it->get<std::string>() : it->dump());
          i = end + 1;
          continue;
        }
      }
    }
    command += command_template[i++];
  }
  return command;
}

std::string_view custom_tool_audit_kind(const CustomTool& tool) {
  if (is_plugin_tool(tool)) return "plugin";
  return "custom_tool";
}

bool custom_tool_runner_available() { return static_cast<bool>(dispatch_services()->run_custom_tool_command); }

ToolBodyOutcome run_custom_tool(const CustomTool& tool, std::string_view name, const nlohmann::json& arguments,
                                const ToolContext& context) {
  if (auto plugin = custom_tool_plugin_id(tool); plugin && !tenant_tool_listed(*plugin))
    return ToolBodyOutcome::refused(fmt::format("⛔ 插件 `{}` 未对当前租户启用", *plugin));
  const std::string command = build_custom_tool_command(tool.command_template, arguments);
  const auto services = dispatch_services();
  if (services->scan_dangerous_command) {
    if (auto finding = services->scan_dangerous_command(command)) return ToolBodyOutcome::refused(std::move(*finding));
  }
  if (services->write_exec_audit) services->write_exec_audit(custom_tool_audit_kind(tool), name, command);
  if (!tool.source && services->count_custom_tool_use) services->count_custom_tool_use(name);
  // The log masks secrets in every line; the command is logged whole.
  log::info("ai.tool", fmt::format("执行自定义工具 `{}`: {}", name, command));
  auto run = services->run_custom_tool_command(command, context);
  if (!run) return ToolBodyOutcome::failed(std::move(run.error()));
  return ToolBodyOutcome::output(std::move(*run));
}

}  // namespace zelt::tools
