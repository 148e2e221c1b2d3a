// What the session-control marker handler and the slash commands use on the session beside the
// markers themselves: the readers of a marker's flag lines and the reload of the session's
// skills. Flag readers are pure (any thread); the reload runs on the driver thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zelt::session {

struct Session;

// The trimmed line is exactly "true" (case-sensitive); anything else, the empty line too, is false.
bool flag_is_true(std::string_view line);

// The trimmed line is anything but exactly "false" (case-sensitive): "False" and the empty line
// are true.
bool flag_not_false(std::string_view line);

// The first `count` lines of a marker's payload, split at line feeds, each trimmed; missing lines
// are empty.
std::vector<std::string> marker_payload_lines(std::string_view payload, std::size_t count);

// Replaces the session's skill state by the skills of its project root (none when the session has
// no project root) through SessionServices::reload_project_skills; reports nothing.
void reload_session_skills(Session& session);

}  // namespace zelt::session
