// The listing of saved terminal conversations that `/sessions` in the chat and the `sessions`
// command print: a header, 80 "-" and one row per conversation with its id, agent, turns and
// title. Widths count characters; a field longer than its width is not cut and pushes the rest
// of the row to the right. Reads the conversation index; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/conversation/conversation_meta.hpp"
#include "base/error.hpp"

namespace zelt::terminal {

// "ID" in 38, a blank, "AGENT" in 12, a blank, "TURNS" right-aligned in 5, two blanks, "TITLE",
// then a line of 80 "-"; both lines end with a line break.
std::string session_listing_header();

// Whether a row shows the conversation's project after its title.
enum class ProjectColumn { Hidden, Shown };

// One row with its line break. A title of more than 36 characters is its first 36 and "…". With
// ProjectColumn::Shown and a project path: a blank, "@" and the path, a path of more than 24
// characters shown as "…" and its last 19.
std::string session_listing_row(const conversation::ConversationMeta& meta, ProjectColumn project);

// The chat's `/sessions`: the conversations of `agent_id` for the project of the current folder
// (its configuration's project root, rootless ones included), newest first, under the header;
// "（无会话记录）" when there are none; the current folder's error text when it cannot be read.
std::string chat_sessions_listing(std::string_view agent_id);

// The `sessions` command's text: with `all` every conversation of the agent, otherwise those of
// the current folder's project; rows show their project. With none: "（无会话记录）", then
// without `all` and with a known project "项目: {}", then the hint line.
Result<std::string> sessions_command_text(std::string_view agent_id, bool all);

}  // namespace zelt::terminal
