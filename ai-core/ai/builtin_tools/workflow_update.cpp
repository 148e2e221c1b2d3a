#include "ai/builtin_tools/workflow_update.hpp"

#include <fmt/format.h>

#include "ai/tool_catalog/execute/tool_context.hpp"

namespace zelt::tools::builtin {
namespace {

// A string as given; any other value as its compact JSON text; absent as empty.
std::string detail_text(const nlohmann::json& arguments) {
  if (!arguments.is_object()) return {};
  const auto it = arguments.find("detail");
  if (it == arguments.end()) return {};
  if (it->is_string()) return it->get<std::string>();
  return it->dump();
}

std::string step_text(const nlohmann::json& arguments) {
  if (!arguments.is_object()) return {};
  const auto it = arguments.find("step_id");
  if (it == arguments.end() || !it->is_number_integer()) return {};
  return it->is_number_unsigned() ? std::to_string(it->get<std::uint64_t>()) : std::to_string(it->get<std::int64_t>());
}

std::string str_or_empty(const nlohmann::json& arguments, std::string_view key) {
  return optional_str_arg(arguments, key).value_or("");
}

}  // namespace

std::expected<std::string, std::string> report_execution_plan(const nlohmann::json& arguments) {
  auto action = required_str_arg(arguments, "action");
  if (!action) return std::unexpected(std::move(action.error()));
  const bool force = arguments.is_object() && arguments.contains("force") && arguments["force"] == true;
  return fmt::format("__EXECUTION_PLAN__\n{}\n{}\n{}\n{}\n", *action, step_text(arguments), detail_text(arguments),
                     force ? "force=true" : "");
}

std::expected<std::string, std::string> report_task_progress(const nlohmann::json& arguments) {
  auto action = required_str_arg(arguments, "action");
  if (!action) return std::unexpected(std::move(action.error()));
  return fmt::format("__TASK_BOARD__\n{}\n{}\n{}\n{}\n{}\n{}", *action, str_or_empty(arguments, "task_id"),
                     str_or_empty(arguments, "title"), str_or_empty(arguments, "parent_id"), detail_text(arguments),
                     str_or_empty(arguments, "agent_id"));
}

std::expected<std::string, std::string> update_workflow(const nlohmann::json& arguments) {
  auto mode = required_str_arg(arguments, "mode");
  if (!mode) return std::unexpected(std::move(mode.error()));
  if (*mode == "plan") return report_execution_plan(arguments);
  if (*mode == "task") return report_task_progress(arguments);
  return std::unexpected(fmt::format("未知 mode `{}`，请用 plan 或 task", *mode));
}

}  // namespace zelt::tools::builtin
