// The document tools that answer in text: word counts, a table of contents and an outline of the
// Markdown headings, the symbol listing, and the export of the current document to HTML, plain
// text or (through the tool-result stage) PDF.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ai/tool_catalog/execute/tool_context.hpp"

namespace zelt::tools::builtin {

// The first line of the answer that leaves the PDF rendering to the tool-result stage.
inline constexpr std::string_view kPendingExportPdfMarker = "__PENDING_EXPORT_PDF__";

// `&`, `<`, `>` and `"` as entities (apostrophes left alone).
std::string html_escape(std::string_view text);

// The counts of `text`, or of the current document when `text` is absent.
std::string count_words(const nlohmann::json& arguments, const ToolContext& context);
// The headings of levels 1–6 of the current document as a linked list.
std::string generate_toc(const ToolContext& context);
// The headings up to `max_depth` (default 3) of the current document.
std::string outline_document(const nlohmann::json& arguments, const ToolContext& context);
// The symbol listing of `file`, or of the current document.
std::expected<std::string, std::string> list_symbols(const nlohmann::json& arguments, const ToolContext& context);
// Saves the current document as HTML or plain text inside the authorised folders, or answers the
// pending PDF marker.
std::expected<std::string, std::string> export_document(const nlohmann::json& arguments, const ToolContext& context);

}  // namespace zelt::tools::builtin
