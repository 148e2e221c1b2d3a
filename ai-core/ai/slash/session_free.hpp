// The handlers of slash commands that need no session and also serve the session's executor.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelt::slash {

// "/search": brings the conversation full-text index up to date and answers at most 8 hits for
// `query`, of `agent_id` and `project_root` when given (a session passes its own; a remote chat
// without a session passes neither). A blank query answers the usage text; a failed search
// answers "会话搜索失败: {}". Any thread; opens its own database connection.
std::string run_search_command(std::string_view query, std::optional<std::string_view> agent_id,
                               std::optional<std::string_view> project_root);

}  // namespace zelt::slash
