#include "ai/tool_catalog/execute/ide_front_end.hpp"

#include <array>
#include <functional>
#include <map>

#include <fmt/format.h>

#include "ai/tool_catalog/execute/tool_body_registry.hpp"
#include "ai/tool_catalog/registry/tool_names.hpp"
#include "base/text_case.hpp"

namespace zelt::tools {
namespace {

using nlohmann::json;
using provider::ApiError;

// What one operation does: appends its actions and answers the confirmation, or refuses.
using Operation =
    std::function<std::expected<std::string, std::string>(const json& arguments, const ToolContext& context,
                                                          std::vector<chat::AppAction>& actions)>;



// `path` required, admitted by the tool path admission; the resolved path's text.
std::expected<std::string, std::string> resolved_path_arg(const json& arguments, const ToolContext& context) {
  auto raw = required_str_arg(arguments, "path");
  if (!raw) return std::unexpected(std::move(raw.error()));
  auto resolved = admit_tool_path(*raw, context);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  return resolved->string();
}

std::optional<bool> bool_arg(const json& arguments, std::string_view key) {
  if (!arguments.is_object()) return std::nullopt;
  const auto it = arguments.find(key);
  if (it == arguments.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

chat::AppAction notebook_action(const json& arguments, chat::NotebookOp op, bool with_tab = true) {
  return chat::app_action::Notebook{with_tab ? optional_count_arg(arguments, "tab_index") : std::nullopt, std::move(op)};
}

// An operation with no arguments: one fixed action, one fixed confirmation.
Operation fixed(chat::AppAction action, std::string confirmation) {
  return [action = std::move(action), confirmation = std::move(confirmation)](
             const json&, const ToolContext&, std::vector<chat::AppAction>& actions) -> std::expected<std::string, std::string> {
    actions.push_back(action);
    return confirmation;
  };
}

// An operation on a resolved `path`: the action of kind `A` with it, and `pattern` filled with it.
template <class A>
Operation with_path(std::string pattern) {
  return [pattern = std::move(pattern)](const json& arguments, const ToolContext& context,
                                        std::vector<chat::AppAction>& actions) -> std::expected<std::string, std::string> {
    auto path = resolved_path_arg(arguments, context);
    if (!path) return std::unexpected(std::move(path.error()));
    actions.push_back(A{*path});
    return fmt::format(fmt::runtime(pattern), *path);
  };
}

// An operation on the required `mode`, read by `parse`.
template <class A>
Operation with_mode(std::expected<std::string, std::string> (*parse)(std::string_view), std::string pattern) {
  return [parse, pattern = std::move(pattern)](const json& arguments, const ToolContext&,
                                               std::vector<chat::AppAction>& actions) -> std::expected<std::string, std::string> {
    auto text = required_str_arg(arguments, "mode");
    if (!text) return std::unexpected(std::move(text.error()));
    auto mode = parse(*text);
    if (!mode) return std::unexpected(std::move(mode.error()));
    actions.push_back(A{*mode});
    return fmt::format(fmt::runtime(pattern), *mode);
  };
}

// A notebook operation `Op` on the required `index`.
template <class Op>
Operation notebook_index_op(std::string confirmation) {
  return [confirmation = std::move(confirmation)](const json& arguments, const ToolContext&,
                                                  std::vector<chat::AppAction>& actions) -> std::expected<std::string, std::string> {
    auto index = index_arg(arguments);
    if (!index) return std::unexpected(std::move(index.error()));
    actions.push_back(notebook_action(arguments, Op{*index}));
    return confirmation;
  };
}

const std::map<std::string, Operation, std::less<>>& operations() {
  static const auto* table = new std::map<std::string, Operation, std::less<>>{
      {"new_tab", fixed(chat::app_action::NewTab{}, "已请求新建标签页")},
      {"close_tab",
       [](const json& arguments, const ToolContext&, std::vector<chat::AppAction>& actions)
           -> std::expected<std::string, std::string> {
         actions.push_back(chat::app_action::CloseTab{optional_count_arg(arguments, "index")});
         return std::string("已请求关闭标签页");
       }},
      {"switch_tab",
       [](const json& arguments, const ToolContext&, std::vector<chat::AppAction>& actions)
           -> std::expected<std::string, std::string> {
         auto index = index_arg(arguments);
         if (!index) return std::unexpected(std::move(index.error()));
         actions.push_back(chat::app_action::SwitchTab{*index});
         return fmt::format("已请求切换到标签 {}", *index);
       }},
      {"open_file", with_path<chat::app_action::OpenFile>("已请求打开 {}")},
      {"open_project", with_path<chat::app_action::OpenProject>("已请求打开项目 {}")},
      {"save_document", fixed(chat::app_action::SaveDocument{}, "已请求保存文档")},
      {"save_document_as", with_path<chat::app_action::SaveDocumentAs>("已请求另存为 {}")},
      {"set_view_mode", with_mode<chat::app_action::SetViewMode>(parse_view_mode, "已请求切换视图为 {}")},
      {"print_document", with_mode<chat::app_action::PrintDocument>(parse_print_mode, "已请求打印（{}）")},
      {"set_word_wrap",
       [](const json& arguments, const ToolContext&, std::vector<chat::AppAction>& actions)
           -> std::expected<std::string, std::string> {
         const auto enabled = bool_arg(arguments, "enabled");
         if (!enabled) return std::unexpected(std::string("缺少 `enabled`"));
         actions.push_back(chat::app_action::SetWordWrap{*enabled});
         return fmt::format("已设置自动换行: {}", flag_text(*enabled));
       }},
      {"toggle_console",
       [](const json& arguments, const ToolContext&, std::vector<chat::AppAction>& actions)
           -> std::expected<std::string, std::string> {
         const auto show = bool_arg(arguments, "show");
         if (!show) return std::unexpected(std::string("缺少 `show`"));
         actions.push_back(chat::app_action::ToggleConsole{*show});
         return std::string(*show ? "已请求显示控制台" : "已请求隐藏控制台");
       }},
      {"reload_document",
       [](const json& arguments, const ToolContext&, std::vector<chat::AppAction>& actions)
           -> std::expected<std::string, std::string> {
         actions.push_back(chat::app_action::ReloadDocument{optional_str_arg(arguments, "encoding")});
         return std::string("已请求重新加载文档");
       }},
      {"new_notebook", fixed(chat::app_action::NewNotebook{}, "已请求新建 Notebook")},
      {"notebook_add_cell",
       [](const json& arguments, const ToolContext&, std::vector<chat::AppAction>& actions)
           -> std::expected<std::string, std::string> {
         actions.push_back(notebook_action(
             arguments, chat::notebook_op::AddCell{optional_str_arg(arguments, "kind").value_or("code"),
                                                   optional_str_arg(arguments, "language"),
                                                   optional_count_arg(arguments, "index")}));
         return std::string("已请求添加单元格");
       }},
      {"notebook_remove_cell", notebook_index_op<chat::notebook_op::RemoveCell>("已请求删除单元格")},
      {"notebook_run_cell", notebook_index_op<chat::notebook_op::RunCell>("已请求运行单元格")},
      {"notebook_run_all",
       [](const json& arguments, const ToolContext&, std::vector<chat::AppAction>& actions)
           -> std::expected<std::string, std::string> {
         actions.push_back(notebook_action(arguments, chat::notebook_op::RunAll{}));
         return std::string("已请求运行全部单元格");
       }},
      {"notebook_interrupt",
       [](const json& arguments, const ToolContext&, std::vector<chat::AppAction>& actions)
           -> std::expected<std::string, std::string> {
         actions.push_back(notebook_action(arguments, chat::notebook_op::Interrupt{}, false));
         return std::string("已请求中断");
       }},
      {"notebook_set_cell",
       [](const json& arguments, const ToolContext&, std::vector<chat::AppAction>& actions)
           -> std::expected<std::string, std::string> {
         auto index = index_arg(arguments);
         if (!index) return std::unexpected(std::move(index.error()));
         if (auto source = optional_str_arg(arguments, "source"))
           actions.push_back(notebook_action(arguments, chat::notebook_op::SetCellSource{*index, *source}));
         if (auto language = optional_str_arg(arguments, "language"))
           actions.push_back(notebook_action(arguments, chat::notebook_op::SetCellLanguage{*index, *language}));
         return fmt::format("已请求更新单元格 {}", *index);
       }},
      {"notebook_export",
       [](const json& arguments, const ToolContext& context, std::vector<chat::AppAction>& actions)
           -> std::expected<std::string, std::string> {
         auto path = resolved_path_arg(arguments, context);
         if (!path) return std::unexpected(std::move(path.error()));
         auto part = required_str_arg(arguments, "part");
         if (!part) return std::unexpected(std::move(part.error()));
         actions.push_back(notebook_action(arguments, chat::notebook_op::Export{*part, *path}));
         return fmt::format("已请求导出到 {}", *path);
       }},
  };
  return *table;
}

constexpr std::array<std::string_view, 21> kOperationNames = {
    "new_tab",           "close_tab",          "switch_tab",        "open_file",
    "open_project",      "save_document",      "save_document_as",  "set_view_mode",
    "print_document",    "set_word_wrap",      "toggle_console",    "reload_document",
    "new_notebook",      "notebook_add_cell",  "notebook_remove_cell", "notebook_run_cell",
    "notebook_run_all",  "notebook_interrupt", "notebook_set_cell", "notebook_export",
    "export_document"};

// The document export tool (the dispatcher's body), its text read for a PDF request.
ToolCallResult export_document_operation(const json& arguments, const ToolContext& context,
                                         std::vector<chat::AppAction>& actions) {
  const ToolBody body = find_tool_body("export_document", ToolRoad::Dispatcher);
  if (!body) return std::unexpected(ApiError::tool("export_document", "工具 `export_document` 在当前执行路径没有实现（内部分发表缺失）。"));
  ToolBodyOutcome outcome = body(ToolBodyCall{"export_document", "export_document", arguments, context, nullptr});
  if (outcome.kind == ToolBodyOutcome::Kind::Failed || outcome.kind == ToolBodyOutcome::Kind::Refused)
    return std::unexpected(ApiError::other(std::move(outcome.text)));
  if (auto requested = parse_pending_pdf_export(outcome.text)) {
    actions.push_back(std::move(requested->action));
    return std::move(requested->confirmation);
  }
  return std::move(outcome.text);
}

}  // namespace

std::span<const std::string_view> ide_front_end_operation_names() { return kOperationNames; }

ToolCallResult run_ide_front_end_operation(std::string_view dispatch_name, const json& arguments,
                                           const ToolContext& context, std::vector<chat::AppAction>& ide_actions) {
  if (dispatch_name == "export_document") return export_document_operation(arguments, context, ide_actions);
  const auto& table = operations();
  const auto it = table.find(dispatch_name);
  if (it == table.end()) return std::unexpected(ApiError::tool(std::string(dispatch_name), fmt::format("未知工具 {}", dispatch_name)));
  // Appended to a scratch list first, so a refusal leaves the caller's list as it was.
  std::vector<chat::AppAction> appended;
  auto confirmation = it->second(arguments, context, appended);
  if (!confirmation) return std::unexpected(ApiError::other(std::move(confirmation.error())));
  ide_actions.insert(ide_actions.end(), std::make_move_iterator(appended.begin()), std::make_move_iterator(appended.end()));
  return std::move(*confirmation);
}

std::expected<std::string, std::string> parse_view_mode(std::string_view text) {
  const std::string lowered = base::ascii_lower(text);
  if (lowered == "edit" || lowered == "编辑") return std::string("edit");
  if (lowered == "split" || lowered == "分屏") return std::string("split");
  if (lowered == "preview" || lowered == "预览") return std::string("preview");
  return std::unexpected(fmt::format("未知视图模式 `{}`，可用 edit/split/preview", text));
}

std::expected<std::string, std::string> parse_print_mode(std::string_view text) {
  const std::string lowered = base::ascii_lower(text);
  if (lowered == "rendered" || lowered == "preview" || lowered == "排版") return std::string("rendered");
  if (lowered == "source" || lowered == "markdown" || lowered == "源码") return std::string("source");
  return std::unexpected(fmt::format("未知打印模式 `{}`，可用 rendered/source", text));
}

std::expected<std::uint64_t, std::string> index_arg(const json& arguments) {
  if (auto index = optional_count_arg(arguments, "index")) return *index;
  return std::unexpected(std::string("缺少 `index`"));
}

std::optional<RequestedIdeAction> parse_pending_pdf_export(std::string_view text) {
  const std::string prefix = std::string(kPendingPdfExportMarker) + "\n";
  if (!text.starts_with(prefix)) return std::nullopt;
  std::string_view rest = text.substr(prefix.size());
  std::string_view header = rest;
  std::string_view content;
  if (const auto separator = rest.find("\n---\n"); separator != std::string_view::npos) {
    header = rest.substr(0, separator);
    content = rest.substr(separator + 5);
  }
  std::vector<std::string> lines;
  for (std::size_t start = 0; start <= header.size();) {
    auto end = header.find('\n', start);
    if (end == std::string_view::npos) end = header.size();
    std::string_view line = header.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    start = end + 1;
  }
  if (header.empty()) lines.clear();
  const std::string path = !lines.empty() && !lines[0].empty() ? lines[0] : std::string("document.pdf");
  const std::string title = lines.size() > 1 && !lines[1].empty() ? lines[1] : std::string("document");
  std::optional<std::string> resource_dir;
  if (lines.size() > 2 && !lines[2].empty()) resource_dir = lines[2];
  return RequestedIdeAction{chat::app_action::ExportMarkdownPdf{path, title, std::string(content), std::move(resource_dir)},
                            fmt::format("已请求导出 PDF → {}", path)};
}

std::optional<RequestedIdeAction> pdf_export_request(std::string_view tool_name, std::string_view text) {
  if (!is_session_control_tool(tool_name)) return std::nullopt;
  return parse_pending_pdf_export(text);
}

void register_ide_front_end_operations() {
  for (const auto name : kOperationNames)
    register_tool_body(std::string(name), ToolRoad::Approved, [](const ToolBodyCall& call) {
      std::vector<chat::AppAction> discarded;
      auto result = run_ide_front_end_operation(call.dispatch_name, call.arguments, call.context,
                                                call.ide_actions ? *call.ide_actions : discarded);
      if (result) return ToolBodyOutcome::output(std::move(*result));
      return ToolBodyOutcome::refused(provider::fmt_api_error(result.error()));
    });
}

}  // namespace zelt::tools
