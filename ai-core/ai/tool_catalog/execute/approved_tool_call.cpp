#include "ai/tool_catalog/execute/approved_tool_call.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "ai/tool_catalog/execute/custom_tool_run.hpp"
#include "ai/tool_catalog/execute/dispatch_tool_call.hpp"
#include "ai/tool_catalog/execute/ide_tool_executor.hpp"
#include "ai/tool_catalog/execute/tool_body_registry.hpp"
#include "ai/tool_catalog/execute/tool_call_entry.hpp"
#include "ai/tool_catalog/execute/tool_call_gates.hpp"
#include "ai/tool_catalog/registry/tool_def_lookup.hpp"
#include "ai/tool_catalog/registry/tool_names.hpp"

namespace zelt::tools {
namespace {

using provider::ApiError;

constexpr std::array<std::string_view, 8> kHeadlessNotebookOperations = {
    "new_notebook",      "notebook_export",   "notebook_run_all",  "notebook_remove_cell",
    "notebook_add_cell", "notebook_run_cell", "notebook_set_cell", "notebook_interrupt"};

ToolCallResult wrap(ToolBodyOutcome outcome, std::string_view received_name) {
  switch (outcome.kind) {
    case ToolBodyOutcome::Kind::Output:
    case ToolBodyOutcome::Kind::Direct: return std::move(outcome.text);
    case ToolBodyOutcome::Kind::Refused: return std::unexpected(ApiError::other(std::move(outcome.text)));
    case ToolBodyOutcome::Kind::Failed: break;
  }
  return std::unexpected(ApiError::tool(std::string(received_name), add_permission_denied_hint(std::move(outcome.text))));
}

}  // namespace

bool is_headless_notebook_operation(std::string_view dispatch_name) {
  return std::find(kHeadlessNotebookOperations.begin(), kHeadlessNotebookOperations.end(), dispatch_name) !=
         kHeadlessNotebookOperations.end();
}

ToolCallResult execute_approved_tool_call(std::string_view name, const nlohmann::json& arguments,
                                          const ToolContext& context, std::vector<chat::AppAction>& ide_actions) {
  const CanonicalToolCall call = canonicalize_tool_call(name, arguments);
  if (auto refused = check_tenant_and_role_gates(call.name, context, GateRoad::Approved)) return std::unexpected(*refused);
  if (auto refused = check_tool_action(call.name, call.arguments)) return std::unexpected(*refused);
  const std::string dispatch_name = dispatch_tool_name(call.name, call.arguments);

  if (is_headless_notebook_operation(dispatch_name) && !has_ide_tool_executor()) {
    return std::unexpected(ApiError::tool(
        dispatch_name,
        replies_in_english(context_config(context))
            ? "This is a headless/Web session without a desktop IDE host. Write a notebook with "
              "`notebook(action=create, path, cells)` (creates the .ipynb file directly), or connect a desktop IDE "
              "first."
            : "当前是无头/Web 会话，没有可执行的桌面 IDE；写 Notebook 请改用 `notebook(action=create, path, cells)`"
              "（直接生成 .ipynb 文件），或先在桌面端连接 IDE。"));
  }
  // A Deny override is the user's final word: no approval, decision or `-y` lifts it.
  if (auto denied = check_global_deny(dispatch_name, call.arguments, context)) return std::unexpected(*denied);
  if (auto refused = check_permission_category(dispatch_name, call.arguments, context, GateRoad::Approved))
    return std::unexpected(*refused);
  if (auto refused = check_agent_capability(dispatch_name, context, GateRoad::Approved)) return std::unexpected(*refused);

  IdeToolOutcome ide = run_via_ide_tool_executor(dispatch_name, call.arguments);
  switch (ide.kind) {
    case IdeToolOutcome::Kind::Output: return std::move(ide.text);
    case IdeToolOutcome::Kind::Failure:
      return std::unexpected(ApiError::tool(dispatch_name, add_permission_denied_hint(std::move(ide.text))));
    case IdeToolOutcome::Kind::NotHandled: break;
  }

  if (dispatch_name == "notebook") {
    const std::string action = optional_str_arg(call.arguments, "action").value_or("");
    if (action != "create")
      return wrap(ToolBodyOutcome::failed(
                      fmt::format("未知 notebook 动作 `{}`；要创建文件请用 action=create（path, cells）", action)),
                  name);
  }
  if (auto body = find_tool_body(dispatch_name, ToolRoad::Approved))
    return wrap(body(ToolBodyCall{dispatch_name, name, call.arguments, context, &ide_actions}), name);

  if (custom_tool_runner_available()) {
    if (auto tool = find_custom_tool(name)) return wrap(run_custom_tool(*tool, name, call.arguments, context), name);
  }

  auto dispatched = dispatch_tool_call(name, call.arguments, context);
  if (dispatched) return dispatched;
  // A tool's own failure already names the tool: it passes on as it is, never wrapped twice.
  ApiError error = std::move(dispatched.error());
  if (error.kind == ApiError::Kind::Tool) {
    error.message = add_permission_denied_hint(std::move(error.message));
    return std::unexpected(std::move(error));
  }
  return std::unexpected(ApiError::tool(std::string(name), add_permission_denied_hint(provider::fmt_api_error(error))));
}

}  // namespace zelt::tools
