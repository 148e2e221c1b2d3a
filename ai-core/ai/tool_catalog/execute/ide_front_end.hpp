// Editor operations of approved calls that no connected IDE took: the arguments are checked, one
// action for the IDE front end is appended to the caller's list, and the model is told at once
// that the action was requested. The front end performs the actions later; nothing here touches
// files or the IDE. An action is written in the IDE channel's form: the kind word, and a payload
// holding the kind's fields (an optional field always present, null when it has no value; a
// notebook action nests its operation object under `op`).
//
// Thread-safety: the caller's thread; the action list is the caller's.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/chat/app_action.hpp"
#include "ai/tool_catalog/execute/tool_context.hpp"

namespace zelt::tools {

// The first line of the document export tool's PDF request.
inline constexpr std::string_view kPendingPdfExportMarker = "__PENDING_EXPORT_PDF__";

// An action with the confirmation text that tells the model it was requested.
struct RequestedIdeAction {
  chat::AppAction action;
  std::string confirmation;
  bool operator==(const RequestedIdeAction&) const = default;
};

// The dispatch names run_ide_front_end_operation serves.
std::span<const std::string_view> ide_front_end_operation_names();

// Runs the operation of `dispatch_name` (one of ide_front_end_operation_names()) with the
// canonical arguments: its action appended to `ide_actions` and the confirmation as output, or
// an `Other` refusal with nothing appended.
ToolCallResult run_ide_front_end_operation(std::string_view dispatch_name, const nlohmann::json& arguments,
                                           const ToolContext& context, std::vector<chat::AppAction>& ide_actions);

// "edit"/"编辑", "split"/"分屏", "preview"/"预览" (ASCII letters of `text` lower-cased, no trimming);
// otherwise "未知视图模式 `{text}`，可用 edit/split/preview".
std::expected<std::string, std::string> parse_view_mode(std::string_view text);

// "rendered"/"preview"/"排版" → rendered, "source"/"markdown"/"源码" → source; otherwise
// "未知打印模式 `{text}`，可用 rendered/source".
std::expected<std::string, std::string> parse_print_mode(std::string_view text);

// The required non-negative integer `index`; "缺少 `index`" for anything else.
std::expected<std::uint64_t, std::string> index_arg(const nlohmann::json& arguments);

// The `export_markdown_pdf` action the export tool's text asks for ("__PENDING_EXPORT_PDF__",
// line feed, the header lines path / title / resource folder, then "\n---\n" and the markdown),
// with "已请求导出 PDF → {path}"; none for any other text.
std::optional<RequestedIdeAction> parse_pending_pdf_export(std::string_view text);

// The PDF request in the result `text` of tool `tool_name`, honoured only from the session-control
// tools (the document export among them): the action to add to the pending IDE actions, and the
// confirmation that replaces the result.
std::optional<RequestedIdeAction> pdf_export_request(std::string_view tool_name, std::string_view text);

// Registers run_ide_front_end_operation for its names on the approved road. Idempotent; call at
// start-up.
void register_ide_front_end_operations();

}  // namespace zelt::tools
