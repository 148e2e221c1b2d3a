// Whether one tool call of a model reply must wait for the user's confirmation, decided before it
// runs from the turn's opened tools, the remote tool trust, the task run policy, the skill
// installer, the session's trusted categories and the call's own risk and approval rule. The home
// of the decisions that take the whole session.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "ai/permissions/permission_category.hpp"

namespace zelt::session {
struct Session;
}

namespace zelt::permission_policy {

// How a decision uses the chat tool trust of the turn's remote source: it only looks, it spends
// one use (the one gate a call passes on its way to running), or it leaves the trust out.
enum class RemoteTrustUse { Look, Spend, Ignore };

// What the dispatch lends the decision: whether shell commands run bare on the host (the shell
// policy's hard form), the categories the session granted itself and how the remote trust is used.
struct ConfirmationContext {
  bool bare = true;
  const permissions::SessionGrants* session_grants = nullptr;
  RemoteTrustUse remote_trust = RemoteTrustUse::Look;
};

// The session's request handling of a `request_access` call for a tool: the canonical name of the
// tool when a grant request must be put to the user, else none. Installed by the session's
// request handling; while none is installed, every such call needs confirmation.
using RequestAccessHandler =
    std::function<std::optional<std::string>(session::Session& session, const nlohmann::json& arguments)>;
void install_request_access_handler(RequestAccessHandler handler);

// Whether the chat `source` (the source key of the running turn) trusts `tool`; with Spend one of
// the source's uses is spent when it does. Trust is kept per chat and never pooled. Installed at
// start-up with the remote runtime's trust (remote/tool_trust.hpp); while none is installed, no
// tool is trusted.
using RemoteToolTrust = std::function<bool(std::string_view tool, std::string_view source, RemoteTrustUse use)>;
void install_remote_tool_trust(RemoteToolTrust trust);

// Whether the installed remote tool trust allows `tool` for `source` (see
// install_remote_tool_trust); false for Ignore, an empty source and while none is installed.
bool remote_trust_allows(std::string_view tool, std::string_view source, RemoteTrustUse use = RemoteTrustUse::Look);
// The source key of the session's running remote turn; empty without one.
std::string_view session_remote_source(const session::Session& session);

// True when the call must wait for the user. For `request_access` with action "tool": false for
// remote and task-run sessions, else whether the session's request handling put a grant request.
// Otherwise the first rule that applies: a turn grant with skip (false); a task run policy (true
// unless it approves the call); `install_skill`, also as the install action of `skill_install`
// (the installer's decision, which reads the source and reviews it); a trusted
// category of a known tool other than `mcp_call` that the security policy does not flag (false);
// else whether the risk is above low or the security policy flags the call. A call those rules
// would hold runs anyway when the turn's remote source trusts its tool (context.remote_trust says
// whether that spends a use). Runs on the turn's thread.
bool call_needs_confirmation(session::Session& session, std::string_view tool, const nlohmann::json& arguments,
                             const ConfirmationContext& context = {});

}  // namespace zelt::permission_policy
