#include "ai/permission_policy/call_confirmation.hpp"

#include <memory>
#include <mutex>

#include <nlohmann/json.hpp>

#include "ai/permission_policy/turn_tool_state.hpp"
#include "ai/permissions/security_policy_flags.hpp"
#include "ai/permissions/task_tool_approval.hpp"
#include "ai/permissions/tool_call_class.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_grants.hpp"
#include "ai/session/session_skills.hpp"
#include "ai/skills/install/skill_installer.hpp"
#include "ai/tool_catalog/registry/tool_def_lookup.hpp"
#include "ai/tool_catalog/registry/tool_names.hpp"
#include "ai/tool_catalog/registry/turn_grants.hpp"

namespace zelt::permission_policy {
namespace {

template <class F>
struct Slot {
  std::mutex mu;
  std::shared_ptr<const F> fn;  // guarded by mu

  void install(F f) {
    auto installed = f ? std::make_shared<const F>(std::move(f)) : nullptr;
    std::lock_guard lock(mu);
    fn = std::move(installed);
  }
  std::shared_ptr<const F> get() {
    std::lock_guard lock(mu);
    return fn;
  }
};

Slot<RequestAccessHandler>& request_access_slot() {
  static auto* slot = new Slot<RequestAccessHandler>();  // lives until the process ends
  return *slot;
}
Slot<RemoteToolTrust>& remote_trust_slot() {
  static auto* slot = new Slot<RemoteToolTrust>();
  return *slot;
}

// The risk the tool summary rates a call with: the catalogue's for a built-in tool, the server
// tool's for `mcp_call`, high for custom and unknown tools.
int call_risk(std::string_view canonical, const nlohmann::json& arguments) {
  if (canonical == "mcp_call") return permissions::tool_call_risk(canonical, arguments).value_or(2);
  const auto def = tools::lookup_tool_def(canonical);
  if (!def || def->builtin() == nullptr) return 2;
  return static_cast<int>(def->builtin()->risk);
}

}  // namespace

bool remote_trust_allows(std::string_view tool, std::string_view source, RemoteTrustUse use) {
  if (use == RemoteTrustUse::Ignore || source.empty()) return false;
  const auto trust = remote_trust_slot().get();
  return trust && (*trust)(tool, source, use);
}

void install_request_access_handler(RequestAccessHandler handler) { request_access_slot().install(std::move(handler)); }
void install_remote_tool_trust(RemoteToolTrust trust) { remote_trust_slot().install(std::move(trust)); }

namespace {

// The rules of call_needs_confirmation after the access request and the turn grant, without the
// remote trust.
bool held_for_confirmation(session::Session& session, std::string_view tool, const tools::CanonicalToolCall& call,
                           const std::optional<tasks::TaskRunPolicy>& task_policy, const ConfirmationContext& context) {
  if (task_policy) {
    const permissions::TrustedToolNames trusted(session.trusted_categories.begin(), session.trusted_categories.end());
    return permissions::task_tool_approval(*task_policy, call.name, trusted, call.arguments) !=
           permissions::TaskToolDecision::AutoApprove;
  }
  // The consolidated tool's install action is the same call: the model is offered that form.
  if (tools::dispatch_tool_name(call.name, call.arguments) == "install_skill")
    return skills::install_skill_needs_confirmation(call.arguments, session::session_skill_access(session));

  const permissions::SecurityPolicyContext policy{session.config.permissions, context.session_grants, context.bare};
  const auto def = tools::lookup_tool_def(call.name);
  if (tools::normalize_legacy_tool_name(tool) != "mcp_call" && call.name != "mcp_call" && def) {
    const auto kind = def->builtin() ? def->builtin()->kind : tools::kCustomToolKind;
    const std::string category(permissions::tool_category_name(kind));
    if (!session.trusted_categories.empty() && session.trusted_categories.contains(category) &&
        !permissions::security_policy_flags_call(call.name, call.arguments, policy))
      return false;
  }
  return call_risk(call.name, call.arguments) > 0 ||
         permissions::security_policy_flags_call(call.name, call.arguments, policy);
}

}  // namespace

bool call_needs_confirmation(session::Session& session, std::string_view tool, const nlohmann::json& arguments,
                             const ConfirmationContext& context) {
  const auto call = tools::canonicalize_tool_call(tool, arguments);
  const auto task_policy = session_task_run_policy(session);

  if (session::is_tool_access_request(call.name, call.arguments)) {
    if (session.remote_session || task_policy) return false;
    const auto handler = request_access_slot().get();
    if (!handler) return true;
    return (*handler)(session, call.arguments).has_value();
  }

  if (const auto grant = tools::find_turn_tool_grant_unless_suppressed(call.name); grant && grant->skip_confirm)
    return false;
  if (!held_for_confirmation(session, tool, call, task_policy, context)) return false;
  return !remote_trust_allows(call.name, session_remote_source(session), context.remote_trust);
}

std::string_view session_remote_source(const session::Session& session) {
  return session.remote_source_present ? std::string_view(session.remote_source) : std::string_view();
}

}  // namespace zelt::permission_policy
