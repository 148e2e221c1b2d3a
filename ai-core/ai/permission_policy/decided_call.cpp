#include "ai/permission_policy/decided_call.hpp"

#include <algorithm>
#include <memory>

#include <fmt/format.h>

#include "ai/config/folder_authorisation.hpp"
#include "ai/permission_policy/call_confirmation.hpp"
#include "ai/permission_policy/tenant_policy.hpp"
#include "ai/permission_policy/turn_tool_state.hpp"
#include "ai/permissions/permission_audit.hpp"
#include "ai/permissions/tool_grants.hpp"
#include "ai/permissions/tool_open_notice.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_grants.hpp"
#include "ai/session/session_reset.hpp"
#include "ai/session/session_services.hpp"
#include "ai/session/session_skills.hpp"
#include "ai/session/tool_batch_close.hpp"
#include "ai/session/tool_confirmation.hpp"
#include "ai/session/tool_exec/decided_outcome.hpp"
#include "ai/session/tool_exec/result_markers.hpp"
#include "ai/session/tool_exec/result_processing.hpp"
#include "ai/session/tool_exec/tool_batch.hpp"
#include "ai/skills/install/skill_installer.hpp"
#include "ai/tool_catalog/execute/approved_tool_call.hpp"
#include "ai/tool_catalog/registry/tenant_seam.hpp"
#include "ai/tool_catalog/registry/tool_classes.hpp"
#include "ai/tool_catalog/registry/tool_def_lookup.hpp"
#include "ai/tool_catalog/registry/tool_names.hpp"
#include "ai/tool_catalog/registry/tool_offering_filters.hpp"
#include "ai/tool_catalog/registry/turn_context.hpp"
#include "ai/tool_catalog/registry/turn_grants.hpp"
#include "ai/tool_verify/tool_call_summary.hpp"
#include "log/log.hpp"

namespace zelt::permission_policy {

namespace {

using permissions::PermissionAction;
using session::PendingToolCall;
using session::Session;

constexpr std::uint8_t kApproved = 1;
constexpr std::uint8_t kRejected = 2;
constexpr std::uint8_t kPolicyDenied = 3;

// The thread-bound values the decided call changes, put back on every way out.
class ThreadValues {
 public:
  ThreadValues() = default;
  ThreadValues(const ThreadValues&) = delete;
  ThreadValues& operator=(const ThreadValues&) = delete;
  ~ThreadValues() {
    if (suppressed_) tools::set_turn_grants_suppressed(*suppressed_);
    if (tenant_set_) tools::enter_tenant(std::move(tenant_));
  }
  void enter_tenant(const permissions::TenantScope& scope) {
    tenant_ = tools::enter_tenant(scope);
    tenant_set_ = true;
  }
  void suppress_turn_grants() { suppressed_ = tools::set_turn_grants_suppressed(true); }

 private:
  std::optional<tools::TenantContext> tenant_;
  bool tenant_set_ = false;
  std::optional<bool> suppressed_;
};

void answer_call(Session& session, const PendingToolCall& call, std::string text) {
  chat::ChatMessage message = chat::text_message("tool", std::move(text));
  message.tool_call_id = call.call_id;
  message.name = call.tool_name;
  session.mutable_history().push_back(std::move(message));
}

// Removes the answered call and lets the batch close when it was the last.
void close_refused(Session& session, const PendingToolCall& call) {
  session::remove_pending_tool_call(session, call.call_id);
  session::commit_tool_batch_results(session);
}

// The access request the session holds for the call, taken out of the session.
std::optional<std::pair<std::string, session::GrantRequest>> take_access_request(Session& session,
                                                                                  std::string_view call_id) {
  auto& requests = session.tool_grants.requests;
  const auto it = std::ranges::find_if(requests, [&](const auto& entry) { return entry.second.call_id == call_id; });
  if (it == requests.end()) return std::nullopt;
  auto taken = std::make_pair(it->first, it->second);
  requests.erase(it);
  return taken;
}

std::expected<void, std::string> apply_access_grant(Session& session, const std::string& tool,
                                                    const session::GrantRequest& request) {
  if (!tools::lookup_tool_def(tool)) return std::unexpected(fmt::format("工具 `{}` 已不存在", tool));
  if (tools::tool_override_is_deny(session.config.permissions, tools::canonical_tool_name(tool)))
    return std::unexpected(fmt::format("工具 `{}` 已被全局禁止；请先在 设置 → 权限 解除", tool));
  const bool skip = request.skip_confirm && permissions::is_plain_read_tool(tool);
  if (auto opened = session::open_tool_for_grant(session, tool, request, skip); !opened)
    return std::unexpected(opened.error().message);
  log::info("ai.tool_grant", fmt::format("user granted tool `{}` (scope={}, skip_confirm={})", tool,
                                         record::word(request.scope), skip ? "true" : "false"));
  session.mutable_ui_messages().push_back(chat::ui_text_message(
      chat::UiRole::System, permissions::tool_open_notice(session.config.prompt_language, tool, request.scope)));
  return {};
}

// Whether the call only reads: an `mcp_call` of the Read category, a catalogue tool of kind Read
// or WebSearch; custom and unknown tools do not.
bool call_only_reads(std::string_view tool, const nlohmann::json& args) {
  const std::string name(tools::normalize_legacy_tool_name(tool));
  if (name == "mcp_call") return !tools::mcp_call_needs_confirmation(args);
  const auto def = tools::lookup_tool_def(name);
  if (!def || !def->builtin()) return false;
  const auto kind = def->builtin()->kind;
  return kind == tools::ToolKind::Read || kind == tools::ToolKind::WebSearch;
}

}  // namespace

session::DecidedCallContext session_decided_context(const Session& session) {
  session::DecidedCallContext context;
  context.config = session.config;
  context.agent_id = session.agent_id;
  context.tenant_id = session.tenant_binding;
  return context;
}

std::optional<tools::ToolCallResult> run_decided_tool_call(Session& session, std::size_t index,
                                                           const session::DecidedCallContext& context) {
  auto& services = session::services_of(session);
  ThreadValues thread_values;
  if (session.tenant_scope) thread_values.enter_tenant(*session.tenant_scope);

  auto taken = session::skip_duplicate_tool_call(session, index);
  if (!taken) return std::unexpected(std::move(taken.error()));
  if (!*taken) return std::nullopt;
  const PendingToolCall call = std::move(**taken);
  const auto& tool = call.tool_name;
  const auto& args = call.arguments;
  const bool sub_agent = call.delegation_id.has_value();
  if (sub_agent) thread_values.suppress_turn_grants();

  if (auto request = take_access_request(session, call.call_id)) {
    if (auto granted = apply_access_grant(session, request->first, request->second); !granted) {
      log::warn("ai.tool_grant", fmt::format("failed to apply tool grant: {}", granted.error()));
      answer_call(session, call, fmt::format("❌ 工具授权失败：{}", granted.error()));
      close_refused(session, call);
      return std::nullopt;
    }
  }

  if (!sub_agent) {
    if (const auto team = services.team_delegation_required(session)) {
      if (!permissions::is_doc_only_write_call(permissions::team_roster(*team), tool, args)) {
        log::warn("ai.team", fmt::format("coordinator 确认工具 {} 被拦截（团队 {}），要求改为 delegate", tool, team->name));
        services.record_tool_decision_event(session, call.call_id, tool, args, kRejected, "team delegation required");
        answer_call(session,
                    call,
                    fmt::format("__TEAM_DELEGATE_REQUIRED__ 团队「{}」的 coordinator 默认必须委派。`{}` "
                                "可以由团队成员完成，本次批准未执行；请先调用 `delegate` "
                                "派给合适角色。若用户明确要求你亲自做，请让用户说「你亲自做 / 不要委派」。",
                                team->name, tool));
        session::remove_pending_tool_call(session, call.call_id);
        session::write_back_approval_ticket(session, call.call_id, "rejected", "team delegation required");
        session::commit_tool_batch_results(session);
        return std::nullopt;
      }
    }
  }

  if (session_has_tenant_policy(session)) {
    const auto decision =
        evaluate_tenant_tool_policy(session, tool, args, call.call_id, session::session_tool_context(session));
    if (decision.action == PermissionAction::Deny) {
      auto text = fmt::format("⛔ 权限策略拒绝：{}（{}）", decision.reason, decision.rule);
      log::warn("ai.permission", fmt::format("批准被策略拒绝: `{}` · {}", tool, text));
      permissions::append_permission_audit(session_auto_mode(session), tool, args, decision,
                                           config::resolve_workspace_root(session.config), session.remote_session,
                                           session.tenant_scope);
      services.record_tool_decision_event(session, call.call_id, tool, args, kPolicyDenied,
                                          fmt::format("{}（{}）", decision.reason, decision.rule));
      session::write_back_approval_ticket(session, call.call_id, "rejected", "permission policy deny");
      // The call's signature was counted by the repeat check when it was taken.
      session::remove_pending_tool_call(session, call.call_id);
      answer_call(session, call, text);
      session::commit_tool_batch_results(session);
      if (call.delegation_id)
        services.handle_delegation_tool_result(session, *call.delegation_id, call.call_id, tool, text);
      if (session.pending_tool_calls.empty() && services.has_delegations_in_progress(session))
        session.parked.delegation_resume_pending = true;
      return std::nullopt;
    }
  }

  session::write_back_approval_ticket(session, call.call_id, "approved", "user approved");
  services.record_tool_decision_event(session, call.call_id, tool, args, kApproved, "");
  services.checkpoint_before_destructive(session, tool, args);
  session.tools_ran = true;

  auto turn = std::make_shared<tools::TurnContext>();
  if (!context.agent_id.empty()) turn->agent_id = context.agent_id;
  if (const auto& current = tools::current_turn_context()) turn->cancel = current->cancel;
  const tools::ScopedTurnContext scoped(std::move(turn));
  const std::string brief = services.describe_tool_call_brief(tool, args);
  const bool reads_only = call_only_reads(tool, args);
  tools::ToolContext tool_context = session::session_tool_context(session);
  tool_context.config = std::make_shared<const config::AiConfig>(context.config);
  if (!context.agent_id.empty()) tool_context.agent_id = context.agent_id;
  // A sub-agent's call runs as the automatic ones of its delegation do: with the agent's own
  // settings when it has some, and inside its plan step's write scope.
  if (sub_agent && call.origin) tool_context = session::delegated_call_context(session, tool_context, *call.origin);
  std::vector<chat::AppAction> ide_actions;
  tools::ToolCallResult result = tools::execute_approved_tool_call(tool, args, tool_context, ide_actions);

  const bool failed = !result || session::result_reports_failure(tool, *result);
  const std::string note =
      failed ? fmt::format("execution failed: {}", result ? *result : provider::fmt_api_error(result.error()))
             : std::string("executed");
  session::DecidedOutcome outcome = result ? session::DecidedOutcome(session::DecidedSuccess{*result, std::nullopt, ide_actions})
                                           : session::DecidedOutcome(std::unexpected(result.error()));
  session::record_tool_outcome(session, call.call_id, call, std::move(outcome));
  session::write_back_approval_ticket(session, call.call_id, "executed", note);
  if (!failed && !reads_only) services.update_task_board_from_tool(session, brief, tool);
  return result;
}

void park_tool_call(Session& session, const chat::ToolCall& call, nlohmann::json args) {
  // Summarised by what the call does: a consolidated tool's call reads as its action's tool.
  const std::string dispatch = session::marker_dispatch_name(call.function.name, args);
  const auto summary = verify::summarize_tool_call(dispatch, args);
  PendingToolCall pending(call.id, call.function.name, summary.text, args,
                          static_cast<tools::ToolRisk>(std::min<std::uint8_t>(summary.risk, 2)));
  pending.summary_level = summary.risk;
  // An approved category request is saved into the configuration unless it says otherwise: the
  // card says which, since the user's approval then changes config.json for good.
  if (dispatch == "request_security_permission") {
    const bool session_only = args.is_object() && args.contains("persist") && args["persist"] == false;
    const std::string_view note = session_only ? "（仅本会话）" : "（批准后写入配置，长期有效）";
    if (!pending.summary.ends_with(note)) pending.summary += note;
  }
  // The user decides on an installation with its security review in view: read before anything
  // is copied (a remote source into a staging folder removed at once).
  if (dispatch == "install_skill") {
    const auto call_form = tools::canonicalize_tool_call(call.function.name, args);
    if (auto note = skills::install_skill_confirmation_note(call_form.arguments, session::session_skill_access(session)))
      pending.summary += "\n" + *note;
  }
  session::issue_tool_call_ticket(session, call.id, call.function.name, args, summary.risk, pending.summary);
  session.pending_tool_calls.push_back(std::move(pending));
}

void install_decided_tool_calls() {
  session::update_tool_call_services([](session::ToolCallServices& services) {
    services.begin_turn = [](Session& session) { (void)begin_turn_tool_state(session); };
    services.call_needs_confirmation = [](Session& session, const chat::ToolCall& call, const nlohmann::json& args) {
      return call_needs_confirmation(session, call.function.name, args,
                                     ConfirmationContext{.bare = true,
                                                         .session_grants = &session.permission_grants,
                                                         .remote_trust = RemoteTrustUse::Spend});
    };
    services.park = park_tool_call;
    services.run_decided = [](Session& session, std::size_t index,
                              const session::DecidedCallContext& context) -> Result<void> {
      const auto before = session.pending_tool_calls.size();
      const auto result = run_decided_tool_call(session, index, context);
      // An error after which the call is still parked means nothing was answered.
      if (result && !*result && session.pending_tool_calls.size() >= before)
        return std::unexpected(Error(result->error().message));
      return {};
    };
    services.reject = [](Session& session, std::size_t index) { session::handle_tool_confirmation(session, index); };
  });
  session::install_decided_tool_call([](Session& session, std::size_t index) {
    return run_decided_tool_call(session, index, session_decided_context(session));
  });
}

}  // namespace zelt::permission_policy
