// What a chat user's typed confirmation reply reaches of the rest of the system: running,
// rejecting and ticket-approving a parked tool call, ending the parked batch, and trusting a tool
// for later calls. The built-in bodies are the session's own roads: the decided call (which
// answers that it cannot run while no decided-call road is installed), the rejection, the ticket
// approval and the interruption of the parked batch. Trust goes to the chat whose running turn the
// answer came from (remote/tool_trust.hpp), never to another source. Every member runs on the
// thread that owns the session.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "ai/config/ai_config.hpp"
#include "ai/remote/remote_tool_context.hpp"
#include "ai/remote/tool_trust.hpp"
#include "base/error.hpp"

namespace zelt::session {
struct Session;
}

namespace zelt::remote {

// What a call confirmed from a chat runs under: the session's trusted tools, a copy of its
// configuration and the workspace of that configuration.
struct DecidedCallContext {
  std::set<std::string> trusted_tools;
  config::AiConfig config;
  std::optional<RemoteToolContext> tool_context;
};

// The context of `session` as it is now.
DecidedCallContext decided_call_context(const session::Session& session);

class ConfirmReplyServices {
 public:
  virtual ~ConfirmReplyServices() = default;

  // Re-checks and runs the parked call at `index` (below the number of parked calls) and records
  // its outcome; a call that ran leaves the parked list.
  virtual Result<void> run_decided_tool_call(session::Session& session, std::size_t index,
                                             const DecidedCallContext& context);
  // Rejects the parked call at `index` (it does not run), records the refusal and takes it out.
  virtual Result<void> reject_pending_call(session::Session& session, std::size_t index);
  // Runs the parked call whose approval ticket has the id `ticket_id`; the error names an id that
  // no parked call carries.
  virtual Result<void> approve_by_ticket(session::Session& session, std::string_view ticket_id,
                                         const DecidedCallContext& context);
  // Ends the parked batch: every parked call is answered as interrupted and nothing stays parked.
  virtual Result<void> interrupt_pending_batch(session::Session& session);
  // Lets `tool` make min(`uses`, 20) later calls in the chat of the session's running remote turn
  // without asking (remote::grant_remote_trust in the session's runtime, else the process's);
  // true when granted. Nothing is granted without a running remote turn.
  virtual bool grant_remote_trust(session::Session& session, std::string_view tool, std::uint32_t uses);
};

// Fills the process-wide services once; a later call, and a null pointer, change nothing.
void install_confirm_reply_services(std::shared_ptr<ConfirmReplyServices> services);
// The installed services, else the built-in ones.
ConfirmReplyServices& confirm_reply_services();

}  // namespace zelt::remote
