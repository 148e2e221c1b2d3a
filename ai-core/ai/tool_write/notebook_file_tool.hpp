// The `notebook` tool's `create` action when no IDE takes the call: a Jupyter notebook (nbformat
// 4.5, keys sorted, two-space indentation) built from the call's cells and written through the
// `write_file` tool, so every write rule, the backup and the change record apply to it.
//
// Thread-safety: any thread.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "ai/tool_catalog/execute/tool_context.hpp"

namespace zelt::tools {

// The success text or the error text of one call (`path`, `cells`, `overwrite`, `language` and
// the outside-write explanations, which go on to the write tool).
std::expected<std::string, std::string> write_notebook_file(const nlohmann::json& arguments, const ToolContext& context);

// `language` when given, else the first cell `language` that is not blank (trimmed), else
// nothing.
std::optional<std::string> first_cell_language(const std::optional<std::string>& language,
                                               const nlohmann::json& cells);

}  // namespace zelt::tools
