// What the response loop prepares over the tool calls of a model reply before any runs: the
// preview of a file write shown with its confirmation request, and the read keys that let the
// loop recognise rounds that only repeat earlier reads. Neither runs a tool; a failure only means
// no preview or no key. On the session's thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ai/chat/chat_message.hpp"
#include "ai/tool_catalog/execute/tool_context.hpp"
#include "ai/tool_catalog/registry/change_preview.hpp"

namespace zelt::permission_policy {

// The preview of a `write_file` call. Edit form (`old_string` and `new_string` strings, no
// `content`): the path admitted by resolve_tool_path, the file's text (empty when it cannot be
// read), the non-overlapping occurrences of `old_string` counted from the start; none when there
// are none, or when `expected_occurrences` is an unsigned integer that differs; else every
// occurrence replaced. Whole-file form (`content` only): the write preview. Anything else, a
// missing `path` or a path refused: none.
std::optional<tools::PendingChangePreview> precheck_edit_call(std::string_view tool, const nlohmann::json& args,
                                                              const tools::ToolContext& context);

// The read keys of all calls, call after call (duplicates kept): "search:{action}:{query}@{path}",
// "{tool}:{path}" for read_file, read_image_file (each non-blank string of `paths`, else the first
// string of `path`, `file_path`, `file`) and list_directory, "memory_fetch:{id}" or
// "memory_fetch:hash={hash}", and "get_diagnostics"; arguments that are not JSON count as an
// empty object.
std::vector<std::string> tool_call_read_keys(std::span<const chat::ToolCall> calls);

}  // namespace zelt::permission_policy
