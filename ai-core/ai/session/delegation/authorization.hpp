// The user's consent to delegation, held per session and per project: asked once, then allowed
// or denied until the project root changes (or the user answers otherwise). It asks the user,
// recognises the user's answer among ordinary chat messages and tells the model in fixed texts
// (Chinese whatever the session's language) what it may do. Nothing is stored on disk: a new
// session starts unset. Session thread; nothing here fails.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ai/session/delegation/delegation_auth.hpp"

namespace zelt::session {
struct Session;
}

namespace zelt::delegation {

// "unset", "pending", "allowed", "denied": the words the log lines print.
std::string_view delegation_auth_log_name(DelegationAuthState state);

inline constexpr std::string_view kDelegationAllowedReply =
    "✅ 已允许委派。本会话、当前项目内可使用子 Agent；换项目后需重新授权。";
inline constexpr std::string_view kDelegationDeniedReply =
    "🚫 已拒绝委派。将由当前 Agent **独立完成**工作；换项目或发送「允许委派」/ `/delegate allow` 后才会再询问。";
inline constexpr std::string_view kDelegationPendingReply =
    "仍在等待用户授权委派。请勿重复调用；用户可用「允许委派」或「独立执行」答复。";
inline constexpr std::string_view kDelegationGrantedReply = "委派已获授权，可直接调用 delegate。";
inline constexpr std::string_view kDelegationRefusedReply =
    "用户已拒绝委派。请独立完成任务，勿再请求委派授权；用户说「允许委派」前不要再提。";

// The request shown to the user: with the reason line when `reason` is not blank (put in as
// given), without it otherwise.
std::string delegation_request_text(std::string_view reason);

// When the project the state was given for is not the session's current project root, the state
// starts over: unset, for the current root (logged when it was not unset already).
void reset_delegation_auth_on_project_change(session::Session& session);

// Stores `state` (pending, allowed or denied) for the current project root, after the reset
// above, and logs the change with `reason`.
void set_delegation_auth(session::Session& session, DelegationAuthState state, std::string_view reason);

// Allowed / denied with the caller's reason; the reply for the user.
std::string allow_delegation(session::Session& session, std::string_view reason);
std::string deny_delegation(session::Session& session, std::string_view reason);

// Asks the user when nothing is decided for this project: the state becomes pending, the request
// joins the UI list as a system message and goes at once to the chat the turn came from (label
// "授权请求"). The result is the text for the model: the asked reply with the request, or the
// pending, granted or refused reply when a request was made or decided already.
std::string request_delegation_authorization(session::Session& session, std::string_view reason);

// The reply to show when `message` answers the authorisation (an allow or deny phrase, whatever
// the state was); nothing when it is no answer, and the message goes on as usual. A free sentence
// that explicitly asks for delegation allows it without an answer of its own.
std::optional<std::string> handle_delegation_auth_reply(session::Session& session, std::string_view message);

// True when delegation is allowed for the session's current project root; resets nothing.
bool delegation_allowed(const session::Session& session);

}  // namespace zelt::delegation
