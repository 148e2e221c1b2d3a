#include "ai/session/tool_confirmation.hpp"

#include <algorithm>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "ai/session/access_cooldown.hpp"
#include "ai/session/project_instructions.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"
#include "ai/session/tool_batch_close.hpp"
#include "ai/session/turn_journal.hpp"
#include "ai/tool_catalog/registry/tool_names.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::session {

namespace {

constexpr std::uint8_t kDecisionRejected = 2;

bool is_access_request_tool(std::string_view tool) {
  return tool == "request_directory_access" || tool == "request_security_permission";
}

// The `path` argument, else (only when `path` is absent) `file`; a value that is no string gives
// the empty path.
std::string written_path_of(const nlohmann::json& args) {
  if (!args.is_object()) return {};
  auto it = args.find("path");
  if (it == args.end()) it = args.find("file");
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

void check_delegation_deadline(Session& session) {
  const bool any_delegated = std::ranges::any_of(session.pending_tool_calls,
                                                 [](const PendingToolCall& call) { return call.delegation_id.has_value(); });
  if (!any_delegated) session.parked.delegation_confirm_deadline.reset();
}

std::optional<std::size_t> index_of_ticket(const Session& session, std::string_view ticket_id) {
  const auto& tickets = session.parked.call_tickets;
  if (tickets.empty()) return std::nullopt;
  for (std::size_t i = 0; i < session.pending_tool_calls.size(); ++i) {
    auto it = tickets.find(session.pending_tool_calls[i].call_id);
    if (it != tickets.end() && it->second.id == ticket_id) return i;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> project_root_of(const Session& session) {
  if (!session.config.project_root || session.config.project_root->empty()) return std::nullopt;
  return std::filesystem::path(*session.config.project_root);
}

}  // namespace

void remove_pending_tool_call(Session& session, std::string_view call_id) {
  auto& calls = session.pending_tool_calls;
  if (auto it = std::ranges::find(calls, call_id, &PendingToolCall::call_id); it != calls.end()) calls.erase(it);
  session.parked.executing_call_ids.erase(std::string(call_id));
  session.parked.pending_call_records.erase(std::string(call_id));
}

void handle_tool_confirmation(Session& session, std::size_t index) {
  auto& services = services_of(session);
  if (index >= session.pending_tool_calls.size()) {
    commit_tool_batch_results(session);
    check_delegation_deadline(session);
    return;
  }
  const PendingToolCall call = session.pending_tool_calls[index];
  services.record_tool_decision_event(session, call.call_id, call.tool_name, call.arguments, kDecisionRejected,
                                      "user rejected");
  log::info("ai.tool", fmt::format("用户拒绝: `{}` · {}", call.tool_name, call.summary));

  if (tools::normalize_legacy_tool_name(call.tool_name) == "write_file" &&
      is_project_instruction_path(written_path_of(call.arguments))) {
    session.parked.project_doc_declined = true;
    log::info("ai.project_doc", "用户拒绝写项目指令文件 ⇒ 本会话不再提醒");
  }
  write_back_approval_ticket(session, call.call_id, "rejected", "user rejected");

  const bool access_request = is_access_request_tool(call.tool_name);
  std::string answer = "用户拒绝";
  if (access_request) {
    record_declined_access_request(session.access_declines, call.tool_name, call.arguments);
    if (auto declined = declined_access_result(session.access_declines)) answer = std::move(*declined);
  } else {
    auto note = fmt::format("用户拒绝了工具 `{}`（{}）", call.tool_name, base::prefix_chars(call.summary, 80));
    auto& notes = session.parked.turn_notes;
    if (std::ranges::find(notes, note) == notes.end()) notes.push_back(std::move(note));
  }
  chat::ChatMessage message;
  message.role = "tool";
  message.content = answer;
  message.tool_call_id = call.call_id;
  message.name = call.tool_name;
  session.mutable_history().push_back(std::move(message));

  session.pending_tool_calls.erase(session.pending_tool_calls.begin() + static_cast<std::ptrdiff_t>(index));
  session.parked.executing_call_ids.erase(call.call_id);
  session.parked.pending_call_records.erase(call.call_id);

  if (!access_request && session.config.task.pause_after_tool_reject) {
    session.parked.paused_after_reject = true;
    session.parked.reject_pause_notice = fmt::format("🚫 已拒绝「{}」。我已停下，请直接说明下一步要做什么。", call.tool_name);
  }
  commit_tool_batch_results(session);
  if (call.delegation_id) {
    services.handle_delegation_tool_result(session, *call.delegation_id, call.call_id, call.tool_name, "用户拒绝");
    services.terminate_delegation(session, *call.delegation_id, fmt::format("用户拒绝了委派工具 `{}`", call.tool_name));
  }
  if (session.pending_tool_calls.empty() && services.has_delegations_in_progress(session))
    session.parked.delegation_resume_pending = true;
  check_delegation_deadline(session);
}

bool reject_pending_by_ticket(Session& session, std::string_view ticket_id) {
  const std::string id(base::trim_unicode_space(ticket_id));
  if (auto index = index_of_ticket(session, id)) {
    handle_tool_confirmation(session, *index);
    return true;
  }
  const auto root = project_root_of(session);
  if (!root) return false;
  auto& services = services_of(session);
  const auto orgs = services.list_org_ids(*root);
  if (orgs.empty()) return false;
  auto ticket = services.read_approval_ticket(*root, orgs.front(), id);
  if (!ticket) return false;
  if (auto saved = services.save_approval_ticket(*root, reject_ticket(std::move(*ticket), "user rejected")); !saved)
    log::warn("ai.ticket", fmt::format("回写票据 {} 拒绝状态失败: {}", id, saved.error()));
  return false;
}

std::optional<tools::ToolCallResult> approve_pending_by_ticket(Session& session, std::string_view ticket_id) {
  const std::string id(base::trim_unicode_space(ticket_id));
  if (auto index = index_of_ticket(session, id)) return services_of(session).run_decided_tool_call(session, *index);
  auto message = fmt::format("未找到票据 `{}` 对应的待确认工具（可能已处理、已过期或不属于本会话）", id);
  session.mutable_ui_messages().push_back(chat::ui_text_message(chat::UiRole::System, "🎫 " + message));
  return std::unexpected(provider::ApiError::other(std::move(message)));
}

ApproveAllOutcome approve_all_pending(Session& session) {
  ApproveAllOutcome outcome;
  auto& services = services_of(session);
  while (!session.pending_tool_calls.empty()) {
    const auto& calls = session.pending_tool_calls;
    const auto next = std::ranges::find_if(
        calls, [&](const PendingToolCall& call) { return !session.parked.executing_call_ids.contains(call.call_id); });
    if (next == calls.end()) break;
    const auto before = calls.size();
    const auto index = static_cast<std::size_t>(next - calls.begin());
    std::optional<tools::ToolCallResult> result;
    {
      const tools::ScopedTurnContext turn(session_turn_context(session));
      result = services.run_decided_tool_call(session, index);
    }
    ++outcome.count;
    // An outcome after which nothing left the parked list would repeat for ever: it ends the loop.
    if (result && session.pending_tool_calls.size() >= before) {
      outcome.stalled = std::move(*result);
      break;
    }
  }
  return outcome;
}

std::optional<std::string> issue_tool_call_ticket(Session& session, std::string_view call_id, std::string_view tool,
                                                  const nlohmann::json& arguments, std::uint8_t summary_level,
                                                  std::string& summary) {
  const auto root = project_root_of(session);
  if (summary_level != 2 || !root) return std::nullopt;
  auto& services = services_of(session);
  std::optional<std::string> org;
  if (session.org_id) org = services.existing_org_id(*root, *session.org_id);
  if (!org) {
    const auto orgs = services.list_org_ids(*root);
    if (!orgs.empty()) org = orgs.front();
  }
  if (!org) return std::nullopt;
  auto ticket = services.create_call_ticket(*root, *org, tool, arguments, summary, session.conversation_id,
                                            session.agent_id, call_id);
  if (!ticket) {
    log::warn("ai.ticket", fmt::format("创建审批票据失败: {}", ticket.error()));
    return std::nullopt;
  }
  summary += fmt::format("\n🎫 票据 {0} · args {1} · 批准：`/ticket approve {0}`", ticket->id,
                         base::prefix_chars(ticket->args_hash, 12));
  auto id = ticket->id;
  session.parked.call_tickets[std::string(call_id)] = std::move(*ticket);
  return id;
}

void write_back_approval_ticket(Session& session, std::string_view call_id, std::string_view status,
                                std::string_view note) {
  auto& tickets = session.parked.call_tickets;
  auto it = tickets.find(std::string(call_id));
  if (it == tickets.end()) return;
  ApprovalTicket ticket = it->second;
  if (status == "approved") {
    ticket = approve_ticket(std::move(ticket), note);
    it->second = ticket;
  } else if (status == "executed" || status == "rejected") {
    ticket = status == "executed" ? mark_ticket_executed(std::move(ticket), note) : reject_ticket(std::move(ticket), note);
    tickets.erase(it);
  }
  if (const auto root = project_root_of(session))
    if (auto saved = services_of(session).save_approval_ticket(*root, ticket); !saved)
      log::warn("ai.ticket", fmt::format("回写票据 {} 状态失败: {}", ticket.id, saved.error()));
}

std::expected<ApprovalTicket, std::string> SessionServices::create_call_ticket(
    const std::filesystem::path& root, std::string_view org, std::string_view tool, const nlohmann::json& args,
    std::string_view preview, std::string_view session_id, std::string_view agent_id, std::string_view call_id) {
  permissions::TicketRequest request;
  request.org_id = std::string(org);
  request.action = std::string(tool);
  request.target = permissions::approval_ticket_target(args);
  request.arguments = args;
  request.preview = std::string(preview);
  request.session_id = std::string(session_id);
  request.agent_id = std::string(agent_id);
  request.call_id = std::string(call_id);
  return permissions::issue_approval_ticket(root, request);
}

namespace {

std::mutex g_runner_mu;
DecidedToolCallRunner g_runner;  // guarded by g_runner_mu

}  // namespace

tools::TurnContextHandle session_turn_context(const Session& session) {
  auto context = std::make_shared<tools::TurnContext>();
  if (!session.agent_id.empty()) context->agent_id = session.agent_id;
  return context;
}

void install_decided_tool_call(DecidedToolCallRunner runner) {
  std::lock_guard lock(g_runner_mu);
  g_runner = std::move(runner);
}

void SessionServices::record_tool_decision_event(Session& session, std::string_view call_id, std::string_view tool,
                                                 const nlohmann::json& args, std::uint8_t decision,
                                                 std::string_view reason) {
  journal_tool_decision(session, call_id, tool, args, decision, reason);
}

// The installed decided-call road; without one nothing is run and the call stays parked.
std::optional<tools::ToolCallResult> SessionServices::run_decided_tool_call(Session& session, std::size_t index) {
  DecidedToolCallRunner runner;
  {
    std::lock_guard lock(g_runner_mu);
    runner = g_runner;
  }
  if (runner) return runner(session, index);
  const auto tool = index < session.pending_tool_calls.size() ? session.pending_tool_calls[index].tool_name : std::string();
  return std::unexpected(provider::ApiError::other(fmt::format("确认后的工具调用在此构建中无法执行: `{}`", tool)));
}

}  // namespace zelt::session
