// The `write_file` tool: creates, overwrites, appends to or patches a text file. Before anything
// is written it takes the write leases (an interactive writer that waits in vain pre-empts one
// background task run and tries once more), then applies in order the project instruction file
// guard, the external write guard, the write-root jail and the planner's write scope; the file
// writers do the write, the backup and the change record. After a successful write the file's
// memory spills are dropped, an instruction file's hash is recorded and unfilled segment
// placeholders are pointed out; none of that turns a success into a failure.
//
// Thread-safety: any thread; the leases serialise writers of one file and of one work root.
// Log target "ai.tool".
#pragma once

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "ai/tool_catalog/execute/tool_context.hpp"

namespace zelt::tools {

// The success text or the error text of one call with `arguments` (`path`, then `old_string` and
// `new_string` for a fragment edit, else `content` with `append`).
std::expected<std::string, std::string> write_file_tool(const nlohmann::json& arguments, const ToolContext& context);

// The placeholder note of a written text ("@@SEG" up to the next "@@", at most 64 characters; the
// distinct ones in byte order, the first five listed); empty when there are none.
std::string segment_placeholder_note(std::string_view text);

// Registers `write_file` on both roads and the notebook file tool (`notebook`, action `create`)
// on the approved road. Idempotent; call at start-up.
void register_file_write_tool_bodies();

}  // namespace zelt::tools
