// The one admission of file and folder paths that a model hands to a built-in tool: a home-folder
// prefix is expanded, a relative path is anchored at the workspace, "." and ".." are removed by
// name, and the path is admitted only when it is the document open in the IDE's active editor tab
// or lies inside an authorised folder of the configuration (compared on canonical forms, whole
// components). Every tool body and the dispatcher's read bodies pass paths through here.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "ai/config/ai_config.hpp"
#include "base/error.hpp"

namespace zelt::tools {

// `text` trimmed of Unicode white space, with a leading "${HOME}", "$HOME", "%USERPROFILE%" or
// "~" (tried in that order, case-sensitive) replaced by the home folder when the prefix is the
// whole text or is followed by "/" or "\" (all separators after it are skipped). "~user",
// "$HOMEx" and "~." stay as they are. The home folder is the system's (HOME, else the passwd
// entry), else USERPROFILE; without one the trimmed text is returned. Any thread.
std::string expand_home_prefix(std::string_view text);

// Admits `raw` for a tool call made with `config` and, for calls that come with the IDE's editor
// state, the path of the active document. Gives the lexically normalised path (not its canonical
// form), or the refusal text for the model: outside every authorised folder, or no folder
// authorised at all. Reads file-system metadata only; never creates or changes anything; any
// thread.
Result<std::filesystem::path> resolve_tool_path(std::string_view raw, const config::AiConfig& config,
                                                const std::optional<std::filesystem::path>& active_document);

}  // namespace zelt::tools
