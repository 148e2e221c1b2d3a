#include "ai/tool_catalog/execute/small_tool_bodies.hpp"

#include <memory>
#include <mutex>
#include <shared_mutex>

#include <fmt/format.h>

#include "ai/tool_catalog/execute/file_backups.hpp"
#include "ai/tool_catalog/execute/tool_body_registry.hpp"
#include "ai/tool_catalog/execute/work_root.hpp"
#include "base/utf8.hpp"

namespace zelt::tools {
namespace {

namespace fs = std::filesystem;

struct WorklogSlot {
  std::shared_mutex mu;
  std::shared_ptr<const LargeReadWorklog> worklog = std::make_shared<const LargeReadWorklog>();  // guarded by mu
};

WorklogSlot& worklog_slot() {
  static WorklogSlot* slot = new WorklogSlot();  // lives until the process ends
  return *slot;
}

std::shared_ptr<const LargeReadWorklog> installed_worklog() {
  auto& slot = worklog_slot();
  std::shared_lock lock(slot.mu);
  return slot.worklog;
}

std::optional<fs::path> configured_project_root(const ToolContext& context) {
  const auto& root = context_config(context).project_root;
  if (!root) return std::nullopt;
  return fs::path(*root);
}

ToolBodyOutcome from_result(std::expected<std::string, std::string> result) {
  return result ? ToolBodyOutcome::output(std::move(*result)) : ToolBodyOutcome::failed(std::move(result.error()));
}

}  // namespace

void install_large_read_worklog(LargeReadWorklog worklog) {
  auto& slot = worklog_slot();
  std::unique_lock lock(slot.mu);
  slot.worklog = std::make_shared<const LargeReadWorklog>(std::move(worklog));
}

std::expected<std::string, std::string> list_backups_tool(const ToolContext& context) {
  auto root = require_workspace_root(context);
  if (!root) return std::unexpected(std::move(root.error()));
  auto backups = list_backups(*root);
  if (!backups) return std::unexpected(std::move(backups.error()));
  if (backups->empty()) return std::string("当前没有文件备份（.zelt-agent/backups/ 为空）");
  std::string text = fmt::format("共 {} 个备份文件：", backups->size());
  for (const auto& entry : *backups)
    text += fmt::format("\n- {} ({} bytes) → .zelt-agent/{}", entry.rel, entry.size, entry.label);
  text += "\n\n验证通过后可用 cleanup_backups 清理；如需回滚可用 restore_backup。";
  return text;
}

std::expected<std::string, std::string> restore_backup_tool(const nlohmann::json& arguments, const ToolContext& context) {
  auto root = require_workspace_root(context);
  if (!root) return std::unexpected(std::move(root.error()));
  auto path = required_str_arg(arguments, "path");
  if (!path) return std::unexpected(std::move(path.error()));
  return restore_backup(*root, *path);
}

std::expected<std::string, std::string> cleanup_backups_tool(const nlohmann::json& arguments, const ToolContext& context) {
  auto root = require_workspace_root(context);
  if (!root) return std::unexpected(std::move(root.error()));
  auto removed = clear_backups(*root, optional_str_arg(arguments, "path"), true_flag_arg(arguments, "all"));
  if (!removed) return std::unexpected(std::move(removed.error()));
  if (*removed == 0) return std::string("没有需要清理的备份");
  return fmt::format("已清理 {} 个备份文件", *removed);
}

std::string annotate_large_read(const ToolContext& context, const fs::path& path, std::string text) {
  if (text.size() < kLargeReadBytes || context.scheduled_task) return text;
  const std::size_t kb = text.size() / 1024;
  const std::string shown = path.string();
  const auto worklog = installed_worklog();
  const auto root = configured_project_root(context);

  std::string notes;
  if (worklog->find_line) {
    if (auto line = worklog->find_line(root, shown))
      notes += fmt::format(
          "🔁 **本文件你近期已经读过**（工作日志那条：{}）—— 先照它的结论走，需要具体细节再用 offset/limit "
          "取那一段，别把全文重读一遍。\n",
          base::trim_unicode_space(*line));
  }
  notes += fmt::format(
      "📌 本次读入约 {} KB。**读完请把结论写进工作日志**（`write_file` 追加一行到项目里的 "
      "`.zelt-agent/worklog.md`，格式 `- [时间] 结论 | 下一步 | 出处`）—— 原文不必留在上下文里，下次靠那行结论接上。\n",
      kb);
  if (worklog->append)
    worklog->append(root, fmt::format("读了 {}（约 {} KB）", shown, kb), "把结论写进本日志，原文不必留在上下文里",
                    "read_file");
  return notes + text;
}

std::string ui_action_requires_ide(const ToolContext& context, std::string_view action) {
  if (replies_in_english(context_config(context)))
    return fmt::format("UI actions require an IDE connection: {} (use this with a desktop IDE connected)", action);
  return fmt::format("无 IDE 连接时无法执行界面操作：{}（请在连接桌面 IDE 的环境中使用）", action);
}

std::expected<std::string, std::string> delegation_control_tool(const nlohmann::json& arguments) {
  std::string sub_action = trimmed_str_arg(arguments, "sub_action");
  if (sub_action.empty()) sub_action = trimmed_str_arg(arguments, "action");
  if (sub_action.empty() || sub_action == "control")
    return std::unexpected(std::string("control 需要 `sub_action`（list / steer / stop / resume）。请补上 sub_action 后重试。"));
  return fmt::format("{}\n{}\n{}\n{}", kDelegationControlMarker, sub_action,
                     optional_str_arg(arguments, "delegation_id").value_or(""),
                     optional_str_arg(arguments, "message").value_or(""));
}

void register_small_tool_bodies() {
  register_tool_body("list_backups", ToolRoad::Dispatcher,
                     [](const ToolBodyCall& call) { return from_result(list_backups_tool(call.context)); });
  register_tool_body("restore_backup", ToolRoad::Dispatcher, [](const ToolBodyCall& call) {
    return from_result(restore_backup_tool(call.arguments, call.context));
  });
  register_tool_body("cleanup_backups", ToolRoad::Dispatcher, [](const ToolBodyCall& call) {
    return from_result(cleanup_backups_tool(call.arguments, call.context));
  });
  register_tool_body("control_delegation", ToolRoad::Dispatcher,
                     [](const ToolBodyCall& call) { return from_result(delegation_control_tool(call.arguments)); });
  for (const auto name : editor_action_names())
    register_tool_body(std::string(name), ToolRoad::Dispatcher, [](const ToolBodyCall& call) {
      return ToolBodyOutcome::failed(ui_action_requires_ide(call.context, call.dispatch_name));
    });
}

}  // namespace zelt::tools
