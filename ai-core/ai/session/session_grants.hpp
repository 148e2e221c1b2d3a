// The short-lived tool permissions a session keeps besides the stored long-term grants: tools
// opened for the current user turn, tools opened for the session in the current project, the
// grant requests waiting for the user's answer, and the grants a user's own message asks for.
// Every grant is also registered in the calling thread's turn grant list
// (tools/registry/turn_grants.hpp), so the gate of the running turn sees it at once. Nothing here
// is written to disk. All on the session's thread.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "ai/tool_catalog/registry/grant_scope.hpp"
#include "base/error.hpp"

namespace zelt::session {

struct Session;

// A grant request raised by a `request_access` call, until the tool batch closes.
struct GrantRequest {
  bool skip_confirm = false;
  tools::GrantScope scope = tools::GrantScope::Turn;
  // The call that raised it, the model's reason and the user's message of the turn, both
  // trimmed, redacted and cut to 200 characters.
  std::string call_id;
  std::string note;
  std::string turn_text;
  bool operator==(const GrantRequest&) const = default;
};

struct SessionToolGrants {
  // Canonical names opened for the current user turn.
  std::set<std::string, std::less<>> turn;
  // Canonical names opened for the session, and the project root they hold for.
  std::set<std::string, std::less<>> session;
  std::optional<std::string> session_root;
  // Pending grant requests by canonical tool name.
  std::map<std::string, GrantRequest, std::less<>> requests;
  bool operator==(const SessionToolGrants&) const = default;
};

// Opens canonical(`name`) for the turn and registers it (scope turn, confirmation kept).
void grant_tool_for_turn(Session& session, std::string_view name);

// Opens canonical(`name`) for the session; session grants of another project root are emptied
// first and the current root remembered. Registers it (scope session, confirmation kept).
void grant_tool_for_session(Session& session, std::string_view name);

// Whether the session grants hold for the session's current project root.
bool session_grants_current(const Session& session);

// A new user turn: the turn grants are emptied (also from the thread's turn grant list), and the
// session grants when they were given under another project root.
void begin_user_turn_grants(Session& session);

// The scope a user's scope text names: trimmed and ASCII lower-cased, "turn"/"once", "session",
// "long"/"always"/"persistent"; none for any other text.
std::optional<tools::GrantScope> parse_grant_scope_text(std::string_view text);

// The `ToolGrantChoice` answer to the pending request of `tool`: its skip wish, and its scope
// when the text names one. Nothing without a pending request.
void set_grant_request_choice(Session& session, std::string_view tool, std::string_view scope_text,
                              bool skip_confirm);

// Whether a call, in its consolidated form, is `request_access` with the string `action` "tool": a
// request to open a tool, which the session decides on.
bool is_tool_access_request(std::string_view canonical_name, const nlohmann::json& canonical_arguments);

// Whether a `request_access` call for a tool raises a grant request: the canonical name when
// `tool_name` is a text naming a known tool that is not globally denied, `reason` is not blank
// and the running turn holds no grant of the tool yet; none otherwise (the call is answered
// without a dialogue). Reads only.
std::optional<std::string> handle_request_access(const Session& session, const nlohmann::json& arguments);

// Whether the session's agent is offered the canonical tool already (it is disclosed to it in
// the running turn), so that nothing needs granting.
bool tool_usable_without_grant(const Session& session, std::string_view canonical_tool);

// Opens `canonical` as an approved grant request asks: turn and session open it with their grant
// (a session grant with `skip` also trusts the tool), long-term stores a grant made from the card.
// `skip` is the skip wish already limited to plain read tools. Fails with the grant store's error.
Result<void> open_tool_for_grant(Session& session, std::string_view canonical, const GrantRequest& request, bool skip);

// The user's answer to the pending grant request of `tool`; the request leaves the session either
// way. An approval applies the request's scope: turn and session open the tool with their grant
// (a session grant with the skip wish also trusts the tool), long-term stores a grant made from
// the card; the skip wish counts only for plain read tools. The grant notice of the scope is
// pushed. Returns the scope granted, none when nothing was pending or the answer declined it, or
// the grant store's error.
Result<std::optional<tools::GrantScope>> answer_grant_request(Session& session, std::string_view tool, bool approved);

// The response step's record of a `request_access` call that raised a request (scope turn, no
// skip wish); nothing for a call that raises none.
void record_access_request(Session& session, std::string_view call_id, const nlohmann::json& arguments);

// The grants a message's wording asks for, for user-authored messages typed locally outside task
// runs (`remote`: the turn comes from a remote chat). Each tool named opens for this turn (a
// globally denied one is skipped with WARN "user named `{}` but it is globally denied; grant
// skipped" under `ai.tool_grant`), announced once with the turn notice. Long-term wording does not
// create a stored grant: a pasted or injected text must not open a tool for good; the long-term
// grant stays the user's explicit act (the settings page, the grant card).
void apply_wording_grants(Session& session, std::string_view text, bool user_authored, bool remote);

// The grant notice of a scope, in Chinese or English.
std::string grant_notice(tools::GrantScope scope, bool english, std::string_view tool);

// Appends `text` with a fresh message id to the conversation's visible messages, so every front
// end shows it.
void push_session_notice(Session& session, std::string text);

}  // namespace zelt::session
