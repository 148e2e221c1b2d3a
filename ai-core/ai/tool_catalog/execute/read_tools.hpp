// The bodies the dispatcher runs itself for reading files, folders, images and the IDE's editor
// buffer (read_file, read_open_document, read_files_batch, list_directory, read_image_file,
// convert_to_markdown) and its small bodies (vault_note, list_resources, capture_screen,
// invoke_extension, search_files). Paths pass the one tool path admission. Log target "ai.tool".
//
// Thread-safety: any thread; registration at start-up.
#pragma once

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "ai/tool_catalog/execute/tool_body_registry.hpp"
#include "ai/tool_catalog/execute/tool_context.hpp"

namespace zelt::tools {

// The editor buffer window of `read_open_document` (also served by `read_file` for the buffer's
// document): the header "[编辑区缓冲 · {label} · {chars} 字符 · {lines} 行 · 含未保存修改]" and a
// page of lines (`offset`, `limit` up to 2000) or the first 48000 characters. Error when the
// context holds no buffer.
std::expected<std::string, std::string> read_open_document_text(const nlohmann::json& arguments,
                                                                 const ToolContext& context);

// True when `path` names the context's buffer document: equal to the buffer path once both are
// made absolute (missing parts kept), or a bare file name equal to the buffer's, or relative to
// the workspace root and equal there.
bool names_editor_buffer(std::string_view path, const ToolContext& context);

ToolBodyOutcome read_file_body(const ToolBodyCall& call);
ToolBodyOutcome read_open_document_body(const ToolBodyCall& call);
ToolBodyOutcome read_files_batch_body(const ToolBodyCall& call);
ToolBodyOutcome list_directory_body(const ToolBodyCall& call);
ToolBodyOutcome read_image_file_body(const ToolBodyCall& call);
ToolBodyOutcome convert_to_markdown_body(const ToolBodyCall& call);
ToolBodyOutcome vault_note_body(const ToolBodyCall& call);

// Registers the bodies above (and list_resources, capture_screen, invoke_extension, search_files,
// which count as registered only while their dispatch service slot is installed) on the
// dispatcher's road. Idempotent; call at start-up.
void register_dispatcher_tool_bodies();

}  // namespace zelt::tools
