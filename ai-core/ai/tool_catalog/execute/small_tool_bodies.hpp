// The small bodies the dispatcher keeps itself: the backup listing, restore and clean-up, the
// large-read notes of read_file, the no-IDE refusal of the editor actions, and the delegation
// control marker. Each answers a success text or an error text and keeps no state.
//
// Thread-safety: any thread; registration at start-up.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ai/tool_catalog/execute/tool_context.hpp"
#include "ai/tool_catalog/registry/tool_runtime.hpp"

namespace zelt::tools {

// The first line of the delegation control marker.
inline constexpr std::string_view kDelegationControlMarker = "__DELEGATION_CONTROL__";

// A read_file result of at least this many bytes is annotated.
inline constexpr std::size_t kLargeReadBytes = 32768;

// The work log the large-read notes use: where it is found is the work-log service's business
// (the project's `.zelt-agent/worklog.md`, else the data directory's). Installed by the memory
// layer; without it a large read gets no "🔁" note and writes no work-log line.
struct LargeReadWorklog {
  // The newest line of the log's last 64 KiB that holds `needle`, trimmed; none when there is none.
  std::function<std::optional<std::string>(const std::optional<std::filesystem::path>& project_root,
                                           std::string_view needle)>
      find_line;
  // Appends one entry; a failed write is the service's to log.
  std::function<void(const std::optional<std::filesystem::path>& project_root, std::string_view conclusion,
                     std::string_view next_step, std::string_view source)>
      append;
};

void install_large_read_worklog(LargeReadWorklog worklog);

// "当前没有文件备份（.zelt-agent/backups/ 为空）", or the listing of the work root's backups.
std::expected<std::string, std::string> list_backups_tool(const ToolContext& context);

// Restores the backup named by the required `path`; the store's text either way.
std::expected<std::string, std::string> restore_backup_tool(const nlohmann::json& arguments, const ToolContext& context);

// Removes one backup (`path`) or all (`all` the JSON value true): "已清理 {n} 个备份文件" or
// "没有需要清理的备份".
std::expected<std::string, std::string> cleanup_backups_tool(const nlohmann::json& arguments, const ToolContext& context);

// `text` as read from `path`, with the work-log notes put in front when it is at least
// kLargeReadBytes long outside a scheduled task (and one work-log entry recorded). Never fails.
std::string annotate_large_read(const ToolContext& context, const std::filesystem::path& path, std::string text);

// The refusal of editor action `action` without an IDE, English when `prompt_language` is en.
std::string ui_action_requires_ide(const ToolContext& context, std::string_view action);

// The delegation control marker: "__DELEGATION_CONTROL__\n{sub_action}\n{delegation_id}\n{message}"
// (`sub_action`, else `action`, trimmed; the other two untrimmed, empty when missing). An empty
// sub-action or "control" is refused.
std::expected<std::string, std::string> delegation_control_tool(const nlohmann::json& arguments);

// Registers list_backups, restore_backup, cleanup_backups, control_delegation and the editor
// actions' refusal on the dispatcher's road. Idempotent; call at start-up.
void register_small_tool_bodies();

}  // namespace zelt::tools
