// The `checkpoint` tool: it only checks the action and packs the arguments into a marker; the
// session runs the action on its own thread once the batch is over, with the session at hand
// (create, list, preview, restore, cleanup). Pure; any thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zelt::tools {

// The first line of the marker, with its line feed; then the action, a line feed and the
// compact JSON of the packed arguments.
inline constexpr std::string_view kCheckpointMarker = "__CHECKPOINT_V2__\n";

// The marker of a call with a valid action: "label", "notes", "id" (texts, empty otherwise),
// "force" (false unless a boolean), "keep", "max_age_days" (non-negative integers, else null),
// "include_manual", "dry_run" (booleans, else null). The action-missing or unknown-action text
// otherwise.
std::expected<std::string, std::string> checkpoint_tool_request(const nlohmann::json& arguments);

}  // namespace zelt::tools
