#include "ai/remote/confirm_services.hpp"

#include <algorithm>
#include <mutex>

#include <fmt/format.h>

#include "ai/remote/tool_trust.hpp"
#include "ai/session/remote_runtime.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"
#include "ai/session/tool_batch_close.hpp"
#include "ai/session/tool_confirmation.hpp"
#include "ai/tool_catalog/registry/turn_context.hpp"
#include "log/log.hpp"

namespace zelt::remote {

namespace {

struct Installed {
  std::mutex mu;
  std::shared_ptr<ConfirmReplyServices> services;  // guarded by mu
};

Installed& installed() {
  static Installed* slot = new Installed();
  return *slot;
}

}  // namespace

DecidedCallContext decided_call_context(const session::Session& session) {
  return {.trusted_tools = session.trusted_tools,
          .config = session.config,
          .tool_context = remote_tool_context(session.config)};
}

namespace {

bool still_parked(const session::Session& session, std::string_view call_id) {
  return std::ranges::any_of(session.pending_tool_calls,
                             [&](const session::PendingToolCall& call) { return call.call_id == call_id; });
}

// A decision that left the call parked did not happen: its error (or a plain one) is the answer.
// A call that ran, failed or was refused on the way has been decided.
Result<void> decided(const session::Session& session, std::string_view call_id,
                     const std::optional<tools::ToolCallResult>& result) {
  if (!still_parked(session, call_id)) return {};
  if (result && !*result) return std::unexpected(Error(result->error().message));
  return std::unexpected(Error(session.in_english() ? "the call is still waiting for confirmation"
                                                    : "该调用仍在等待确认"));
}

}  // namespace

// The session's decided-call road runs the call (duplicate and ticket checks, grants, policy,
// execution).
Result<void> ConfirmReplyServices::run_decided_tool_call(session::Session& session, std::size_t index,
                                                         const DecidedCallContext&) {
  if (index >= session.pending_tool_calls.size()) return std::unexpected(Error("no parked call at that position"));
  const std::string call_id = session.pending_tool_calls[index].call_id;
  std::optional<tools::ToolCallResult> result;
  {
    const tools::ScopedTurnContext turn(session::session_turn_context(session));
    result = session::services_of(session).run_decided_tool_call(session, index);
  }
  return decided(session, call_id, result);
}

Result<void> ConfirmReplyServices::reject_pending_call(session::Session& session, std::size_t index) {
  session::handle_tool_confirmation(session, index);
  return {};
}

Result<void> ConfirmReplyServices::approve_by_ticket(session::Session& session, std::string_view ticket_id,
                                                     const DecidedCallContext&) {
  const auto result = session::approve_pending_by_ticket(session, ticket_id);
  if (result && !*result) return std::unexpected(Error(result->error().message));
  return {};
}

Result<void> ConfirmReplyServices::interrupt_pending_batch(session::Session& session) {
  session::interrupt_pending_batch(session);
  return {};
}

bool ConfirmReplyServices::grant_remote_trust(session::Session& session, std::string_view tool, std::uint32_t uses) {
  // The trust belongs to the chat whose turn asked; without a running remote turn nobody gets it.
  const auto runtime = session.remote_runtime ? session.remote_runtime : session::remote_runtime();
  const std::string_view source = session.remote_source_present ? std::string_view(session.remote_source) : "";
  return remote::grant_remote_trust(*runtime, source, tool, uses);
}

void install_confirm_reply_services(std::shared_ptr<ConfirmReplyServices> services) {
  if (!services) return;
  std::lock_guard lock(installed().mu);
  if (!installed().services) installed().services = std::move(services);
}

ConfirmReplyServices& confirm_reply_services() {
  static ConfirmReplyServices built_in;
  std::lock_guard lock(installed().mu);
  return installed().services ? *installed().services : built_in;
}

}  // namespace zelt::remote
