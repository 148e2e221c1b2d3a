#include "ai/builtin_tools/batch_tools.hpp"

#include "ai/provider_error/api_error.hpp"
#include "ai/tool_catalog/execute/tool_call_entry.hpp"
#include "ai/tool_catalog/registry/sub_agent_policy.hpp"

namespace zelt::tools::builtin {

std::expected<std::string, std::string> batch_tools(const nlohmann::json& arguments, const ToolContext& context) {
  const auto it = arguments.find("calls");
  if (it == arguments.end() || !it->is_array() || it->empty())
    return std::unexpected(std::string("缺少 `calls`（[{tool, arguments}] 的非空数组）"));
  std::string out;
  std::size_t slot = 0;
  for (const auto& call : *it) {
    ++slot;
    if (!out.empty()) out += "\n\n";
    const auto tool = call.is_object() ? optional_str_arg(call, "tool") : std::nullopt;
    out += "[" + std::to_string(slot) + "] " + tool.value_or("?") + "\n";
    if (!tool || tool->empty()) {
      out += "错误：缺少 `tool`";
      continue;
    }
    if (!is_batchable_tool(*tool)) {
      out += "已拒绝：" + *tool + " 不能在 batch_tools 中执行（只允许只读/低风险工具，禁止写/Shell/委派类）";
      continue;
    }
    const auto args = call.find("arguments");
    const nlohmann::json call_arguments =
        args != call.end() && args->is_object() ? *args : nlohmann::json::object();
    const auto result = dispatch_tool_call_guarded(*tool, call_arguments, context);
    out += result ? *result : "错误：" + provider::fmt_api_error(result.error());
  }
  return out;
}

}  // namespace zelt::tools::builtin
