// The markers through which session-control tools ask the session, after the user's approval, to
// change itself: switch the agent, the API profile or the topic, start a topic, work with skills,
// grant a permission category or authorise a folder. A marker counts only at the very start of a
// result of a session-control tool, so a file or page that merely begins with one changes
// nothing. Branches whose owners are elsewhere go through the session's services. Session thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ai/session/session_services.hpp"

namespace zelt::session {
struct Session;
}

namespace zelt::permission_policy {

// Grants the category of a "__GRANT_SECURITY__\n" payload (line 1 the category, line 2 persist:
// false only when it is exactly "false"): for the session, and in the saved configuration when
// persist; the text for the model and the user.
std::string enable_permission(session::Session& session, std::string_view payload);

// Authorises the folder of an "__AUTHORIZE_DIR__\n" payload (line 1 the path, line 2 set_active:
// false only when it is exactly "false"), making it the active project root when set_active.
std::string authorize_directory(session::Session& session, std::string_view payload);

// The session change a result of `tool` asks for: none unless `tool` is a session-control tool
// and `text` begins with one of its markers; otherwise the same text for the model and the user.
std::optional<session::MarkerAnswer> apply_tool_result_marker(session::Session& session, std::string_view text,
                                                              std::string_view tool);

// Makes apply_tool_result_marker the session's marker handler; called once at start-up.
void install_session_control_markers();

}  // namespace zelt::permission_policy
