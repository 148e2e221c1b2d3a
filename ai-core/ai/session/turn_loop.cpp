#include "ai/session/turn_loop.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "ai/session/auto_continue.hpp"
#include "ai/session/post_turn.hpp"
#include "ai/session/reply_utils.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"
#include "ai/session/session_trace.hpp"
#include "ai/session/task_continuation_texts.hpp"
#include "ai/session/turn_journal.hpp"
#include "ai/session/turn_tracking.hpp"
#include "ai/tenant/tenant_scope.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::session {

namespace {

constexpr std::string_view kOrdinaryPrompt =
    "继续执行未完成的任务。根据已有工具结果推进，不要重复已完成步骤（勿再次 "
    "check_email/send_email/update_workflow）；若确实无法继续则说明原因。";
// Call keys that survive a continuation: repeating these calls would act twice.
constexpr std::array<std::string_view, 7> kUnrepeatableKeyPrefixes = {
    "send_email:", "compose_email:", "check_email", "download_email_attachment:", "email", "update_workflow:",
    "request_security_permission:"};

std::optional<std::string> trimmed_nonblank(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string_view trimmed = base::trim_unicode_space(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// The organisation the turn runs under, recomputed at every turn start.
void resolve_turn_org(Session& session, SessionServices& services) {
  session.current_org.reset();
  if (!session.config.project_root) return;
  const std::string& root = *session.config.project_root;
  if (auto chosen = trimmed_nonblank(session.org_id)) {
    if (auto org = services.resolve_current_org(session, root, *chosen)) {
      session.current_org = std::move(org->definition.id);
      return;
    }
  }
  session.current_org = services.find_orgs_of_agent(session, root, session.agent_id);
}

// The response step's per-message state, as for a new message.
void reset_message_state(Session& session) {
  session.tool_round = 0;
  session.round_counter = 0;
  keep_unrepeatable_call_keys(session.completed_call_keys);
}

// Releases the interactive guard once, however the turn ends.
class InteractiveGuard {
 public:
  InteractiveGuard(Session& session, SessionServices& services) : session_(session), services_(services) {
    if (session.scheduled_context) return;
    held_ = true;
    if (services.begin_interactive_turn(session)) services.preempt_background_tasks(session);
  }
  void release() {
    if (!std::exchange(held_, false)) return;
    services_.finish_interactive_turn(session_);
  }
  ~InteractiveGuard() { release(); }
  InteractiveGuard(const InteractiveGuard&) = delete;
  InteractiveGuard& operator=(const InteractiveGuard&) = delete;

 private:
  Session& session_;
  SessionServices& services_;
  bool held_ = false;
};

Result<std::string> as_journal_result(const TurnOutcome& outcome) {
  if (outcome) return *outcome;
  return std::unexpected(Error(provider::fmt_api_error(outcome.error())));
}

}  // namespace

std::optional<std::string> last_assistant_text(const Session& session) {
  const History& history = session.history();
  for (auto it = history.rbegin(); it != history.rend(); ++it) {
    if (it->role != "assistant") continue;
    if (const std::string* text = it->content_text()) return *text;
    return std::nullopt;
  }
  return std::nullopt;
}

bool is_round_limit_notice(std::string_view text) {
  return text.starts_with("⚠") && text.find("已达上限（") != std::string_view::npos &&
         (text.find("已自动截断") != std::string_view::npos || text.find("请根据以上结果回答") != std::string_view::npos);
}

void keep_unrepeatable_call_keys(std::vector<std::string>& keys) {
  std::erase_if(keys, [](const std::string& key) {
    for (std::string_view prefix : kUnrepeatableKeyPrefixes)
      if (key.starts_with(prefix)) return false;
    return true;
  });
}

std::string choose_continuation_prompt(Session& session) {
  if (session.delegation_results_ready) {
    const bool failed = session.delegation_any_failed;
    session.delegation_results_ready = session.delegation_any_failed = false;
    return std::string(failed ? kDelegationsFailedPrompt : kDelegationsDonePrompt);
  }
  if (!session.scheduled_context) return std::string(kOrdinaryPrompt);
  auto& services = services_of(session);
  const auto last = last_assistant_text(session);
  const bool deferral = last && services.is_deferral_reply(*last);
  const bool english = session.in_english();
  if (!deferral) return std::string(english ? kTaskPromptEn : kTaskPromptZh);
  const std::string digest =
      session.task_prompt ? services.digest_file_path(*session.task_prompt) : std::string(kDefaultDigestPath);
  return with_digest_path(english ? kDeferralPromptEn : kDeferralPromptZh, digest);
}

void emit_turn_status(Session& session, std::string text) {
  if (session.event_sink) emit_turn_status(*session.event_sink, std::move(text));
}

TurnOutcome drive_turn(Session& session, const TurnRequest& request, std::string_view agent_id,
                       const std::optional<std::string>& pass_through_first,
                       const std::optional<std::string>& pass_through_second, const TurnSink& sink,
                       base::CancelFlag cancel, const provider::ProviderTransport& transport) {
  auto& services = services_of(session);
  if (!cancel) cancel = base::make_cancel_flag();
  const std::size_t cap = std::max<std::size_t>(session.config.task.max_auto_continue, 1);
  // The user's message of the turn, before continuations replace the current text.
  const std::string user_message = session.current_user_text.value_or(std::string());

  journal_turn_start(session);
  InteractiveGuard guard(session, services);
  resolve_turn_org(session, services);
  // The tenant the turn's tool calls act for, re-resolved at every turn so that a changed
  // `tenants.json` (a raised revision) applies again from the next turn on.
  session.tenant_scope = tenant::resolve_tenant_workspace(
      session.current_org ? std::optional<std::string_view>(*session.current_org) : std::nullopt,
      session.remote_source_present ? std::optional<std::string_view>(session.remote_source) : std::nullopt);
  const tools::ScopedTenantContext turn_tenant(session.tenant_scope);

  if (session.config.project_root && session.current_org) {
    if (auto notice = services.org_budget_exceeded_notice(session, *session.config.project_root, *session.current_org)) {
      log::warn("ai.org", *notice);
      guard.release();
      TurnOutcome refused = std::unexpected(provider::ApiError::other(*notice));
      journal_turn_end(session, as_journal_result(refused), cancel->load());
      return refused;
    }
  }

  append_session_trace(session.config, "turn",
                       nlohmann::json{{"phase", "start"},
                                      {"agent_id", std::string(agent_id)},
                                      {"conversation_id", session.conversation_id},
                                      {"turn", session.conversation.turn_count}});
  session.event_sink = std::make_shared<const TurnSink>(sink);
  session.event_cancel = cancel;

  std::size_t continued = 0;
  bool seen_limit_notice = false;
  TurnOutcome result;
  for (;;) {
    services.inject_delegation_results(session);
    if (auto delegated = services.start_delegations(session, request)) {
      session.event_sink.reset();
      session.event_cancel.reset();
      guard.release();
      journal_turn_end(session, as_journal_result(*delegated), cancel->load());
      return std::move(*delegated);
    }
    result = run_turn_with_context_retry(session, request, agent_id, pass_through_first, pass_through_second,
                                         *session.event_sink, cancel, transport);
    services.write_turn_tail(session);
    if (!result) break;
    if (!should_auto_continue(session)) break;
    if (continued >= cap) break;
    if (!session.running_members->empty()) break;
    if (const auto last = last_assistant_text(session); last && is_round_limit_notice(*last)) {
      if (seen_limit_notice) break;
      seen_limit_notice = true;
    }
    ++continued;
    session.board_notice_digest = board_notice_digest_of(session);
    reset_message_state(session);
    const std::string prompt = choose_continuation_prompt(session);
    process_inbound_message(session, prompt, {}, 2);
    emit_turn_status(session, fmt::format("🔁 自动续跑 ({}/{})…", continued, cap));
  }

  session.event_sink.reset();
  session.event_cancel.reset();
  // What the turn wrote, once under its answer; the tasks it left open, in the work log.
  if (result) append_artifacts_note(session);
  note_unfinished_tasks(session);
  std::optional<TurnExchange> exchange;
  if (result) exchange = TurnExchange{user_message, *result};
  spawn_post_turn_worker(session, std::move(exchange));
  guard.release();
  journal_turn_end(session, as_journal_result(result), cancel->load());
  return result;
}

TurnOutcome run_tool_rounds(Session& session, const TurnRequest& request, const TurnSink& sink,
                            base::CancelFlag cancel, const provider::ProviderTransport& transport) {
  return drive_turn(session, request, session.agent_id, std::nullopt, std::nullopt, sink, std::move(cancel),
                    transport);
}

}  // namespace zelt::session
