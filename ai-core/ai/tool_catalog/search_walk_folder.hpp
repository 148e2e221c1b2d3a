// The search roots of the file searches, and the folder walker of their slow path: depth-first in listing order, skipping hidden
// entries and the `node_modules` and `target` folders, matching file contents (files up to
// 512 KiB, decoded with byte-order-mark and code-page detection) or file names against a
// lower-case query. It runs on the "search-walk" thread or the caller's and stops by itself at
// the cap, at the deadline, or when the running thread's turn is cancelled. No state.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "ai/tool_catalog/execute/tool_context.hpp"
#include "ai/tool_catalog/search_walk.hpp"

namespace zelt::tools {

// The roots a file search walks: the call's work root (require_workspace_root), or its text.
std::expected<std::vector<std::filesystem::path>, std::string> search_roots(const ToolContext& context);

// What the walker looks for.
struct SearchWalkQuery {
  std::string lower_query;  // already lower-cased
  bool content = true;      // true: file contents; false: file names
};

// The largest file whose content the walker reads.
inline constexpr std::size_t kSearchWalkMaxFileBytes = 524288;

// Walks `current` (a folder under `root`) and appends to `matches`: in content mode one
// "{relative path}:{first matching line, trailing blanks removed}" per file whose lower-case text
// holds the query (the query itself when no single line holds it); in name mode the relative path
// of each file whose lower-case name holds it. Paths are relative to `root` (whole when not under
// it). A folder that cannot be listed ends the walk with the error's text; unreadable files are
// skipped.
std::expected<SearchWalkStatus, std::string> walk_search_folder(const std::filesystem::path& root,
                                                                const std::filesystem::path& current,
                                                                const SearchWalkQuery& query,
                                                                std::vector<std::string>& matches, std::size_t cap,
                                                                SearchClock::time_point deadline);

}  // namespace zelt::tools
