// The desktop tools: `computer` (keyboard and mouse on a remote desktop virtual machine behind an
// OSWorld endpoint, or on the user's own host desktop) and `capture_screen` (a picture of the host
// screen, one monitor or one window). They decide where an action goes and check what must be
// checked first; the bridges and the capture are the desktop library's, whose texts pass through
// unchanged. Blocking (the dispatcher's thread).
#pragma once

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "ai/tool_catalog/execute/tool_context.hpp"

namespace zelt::tools::builtin {

// `computer`: the container policy first, then `action` (a string, ASCII-lower-cased): `status`
// and `screenshot` report, any other word acts by the arguments' `action_type`. The target is
// `target` (trimmed, lower-cased: vm or host), else vm when ZELT_OSWORLD_ENDPOINT is set and not
// blank, else host when ZELT_HOST_DESKTOP is on. An explicit host target is not checked against
// the flag here: the host operations refuse on their own.
std::expected<std::string, std::string> computer_tool(const nlohmann::json& arguments, const ToolContext& context);

// `capture_screen`: `mode` (ASCII-lower-cased; default full): full, monitor (`monitor_index`, a
// non-negative integer, else 0) or window (`title_fragment`; without one the failure lists up to
// 12 windows). The result's first line marks it as carrying the saved picture for the model.
std::expected<std::string, std::string> capture_screen_tool(const nlohmann::json& arguments);

}  // namespace zelt::tools::builtin
