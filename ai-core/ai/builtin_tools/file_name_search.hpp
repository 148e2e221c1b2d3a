// The file search by name (`search_files`, the `files` action of `search`): the files whose name
// holds the query, case-insensitively, under the call's work root and the other authorised
// folders. It walks on the content search's "search-walk" thread under the same budget, and says
// so when the answer is partial, because an empty result must not read as proof of absence when
// the walk did not finish. Any thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "ai/builtin_tools/content_search.hpp"
#include "ai/tool_catalog/execute/tool_context.hpp"

namespace zelt::tools::builtin {

// The most paths one search lists.
inline constexpr std::size_t kFileNameSearchLimit = 100;

// Paths relative to the work root, and absolute under the other authorised folders; a blank query
// or a missing work root is an error.
std::expected<std::string, std::string> search_files_by_query(const ToolContext& context, std::string_view query,
                                                              const ContentSearchDeps& deps = {});

}  // namespace zelt::tools::builtin
