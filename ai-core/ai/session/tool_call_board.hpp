// Task-board entries for tool calls: every call of a tracked tool becomes a child of the turn's
// root entry "chat_turn" with a short localised line, marked done or failed when its result
// arrives, after which the session's notice sink gets a short localised step notice (done, done
// with the next open entry, failed). The tool-result processing calls the two operations for
// each call it processes. On the session's thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace zelt::session {

struct Session;

// Exactly the tools whose calls the board shows.
bool is_board_tracked_tool(std::string_view name);

// One line in the current UI locale saying what the call does.
std::string describe_tool_call_brief(std::string_view name, const nlohmann::json& args);

// Adds (or refreshes) the entry "tool_{call_id}" under "chat_turn", creating the root entry in the
// session's conversation when no top-level task has its id. Untracked tools: nothing.
void add_tool_call_board_entry(Session& session, std::string_view call_id, std::string_view name,
                               const nlohmann::json& args, const std::optional<std::string_view>& assignee);

// Marks the call's entry Completed (detail: the first 60 characters of the result) or Failed
// (the same as reason) and emits the step notice, labelled with the entry's title or, without an
// entry, the tool name. Untracked tools: nothing.
void record_tool_call_outcome(Session& session, std::string_view call_id, std::string_view name, bool succeeded,
                              std::string_view result);

}  // namespace zelt::session
