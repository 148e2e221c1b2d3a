// The short label that starts the lines in which a session reports a tool call to the user: the
// category icon, what the tool does and the detail that tells this call apart ("📖 读取文件
// src/main.rs"). Reads the catalogue and the arguments; any thread, never fails.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace zelt::session {

enum class LabelLanguage { Chinese, English };

// "{icon} {action} {detail}" for the call of `tool_name` (as called) with `arguments`; an empty
// detail leaves the trailing blank.
std::string tool_call_display_label(std::string_view tool_name, const nlohmann::json& arguments,
                                    LabelLanguage language);

}  // namespace zelt::session
