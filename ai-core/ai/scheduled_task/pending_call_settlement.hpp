// The tool calls of an unattended turn that wait for a person are settled by the task's run policy
// instead: the call runs (through the same decided-call road as a person's approval), is refused,
// or, being high-risk, is queued for approval. Refused and queued calls can be pushed to the
// task's approval chat as a card, where somebody may approve them later. Runs on the attempt
// thread between turns.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ai/tasks/ai_task.hpp"
#include "base/cancel_flag.hpp"
#include "base/error.hpp"

namespace zelt::session {
struct Session;
}

namespace zelt::scheduled_task {

// Approval requests live this long (30 minutes) when they go to a chat.
inline constexpr std::int64_t kApprovalLifetimeSecs = 1800;

// Sends `text` to the remote chat `source` ("telegram:{chat id}" and the like). The remote
// channels install it at start-up; until then every card answers that chat delivery is not
// available in this build. Any thread.
using RemoteSourceSender = std::function<Result<void>(std::string_view source, std::string_view text)>;
void install_remote_source_sender(RemoteSourceSender sender);

// The chat approval requests go to: the policy's trimmed `approval_source`, else
// "telegram:{notify_target}" at the task's first `telegram` channel with a non-blank target.
std::optional<std::string> approval_source_of(const tasks::AiTask& task);

// The card's text (the description trimmed, "（无摘要 / no summary）" when empty, cut to 300
// characters and "…").
std::string approval_card_text(bool english, std::string_view task_name, std::string_view tool,
                               std::string_view description, std::string_view approval_id);

// Sends the card to `source`; false (logged at WARN) when it did not go out.
bool send_approval_card(bool english, const tasks::AiTask& task, std::string_view tool, std::string_view description,
                        std::string_view approval_id, std::string_view source);

// The policy in one line for a run whose calls were refused, with the way out.
std::string task_policy_hint(const tasks::TaskRunPolicy& policy, bool english);

// What the settlement of one attempt keeps between turns.
struct SettlementState {
  std::set<std::string, std::less<>> pushed_ids;  // approval ids already pushed in this attempt
  std::vector<std::string> tools_used;
  std::vector<std::string> tools_rejected;
};

// "任务已取消（超时）" / "Task cancelled (timed out)".
std::string stopped_text(bool english);

// Settles every pending call of `session`, first one first, under the session's run policy:
// the number of calls executed, or stopped_text when `stop` was raised before a call. Counts the
// pushed requests in the session's `approval_requests_pushed`.
std::expected<std::size_t, std::string> settle_pending_calls(session::Session& session, const tasks::AiTask& task,
                                                             const std::optional<std::string>& source,
                                                             SettlementState& state, const base::CancelFlag& stop);

}  // namespace zelt::scheduled_task
