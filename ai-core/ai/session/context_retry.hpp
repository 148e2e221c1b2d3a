// Keeping each request of a turn inside the model's window. Before a request: tool results
// outside the protected window are truncated, the conversation is compacted above its water
// mark, and the history is relieved when it passes its budget or the pressure threshold; after
// it, the fixed-prompt estimate is kept. When the provider still answers that the prompt does
// not fit, the retry ladder relieves harder (6/7 and 4/7 of the budget, then everything) and
// finally escalates: two more rounds of harder trimming, the hard drop, and the collapse of the
// conversation to its summary and the current task, before the error that tells the user to
// shorten the message. The session's thread. Log targets "ai.session" and "ai.compact".
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "ai/provider_error/api_error.hpp"
#include "ai/provider/call_model.hpp"
#include "ai/provider/failover.hpp"
#include "ai/provider/provider_transport.hpp"
#include "ai/session/model_step.hpp"

namespace zelt::session {

struct Session;

// Tool results outside the protected window longer than this are cut before every request.
inline constexpr std::size_t kRequestTruncationChars = 12000;

// The summary message a collapsed conversation starts with (followed by the rolling summary).
inline constexpr std::string_view kCollapseSummaryLead =
    "（此前对话已压缩为以下摘要，请据此接续工作，**不要复述摘要本身**。需要更早的细节时，可用 `search`(action=conversations) / "
    "memory_search 检索本话题历史找回 —— 别凭摘要猜）\n\n";

// The history before it is copied for a request: protected truncation, automatic compaction,
// relief above the budget (WARN "上下文预算触发: 估算 {} > 目标 {} tokens，释放压力") and above the
// pressure threshold (to 3/5 of it).
void fit_history_to_budget(Session& session);

// After a request was assembled: keeps the fixed-prompt estimate when it is not 0 and above the
// cached one.
void note_fixed_prompt_estimate(Session& session);

// The inputs of a failed request, passed unchanged to every new attempt.
struct OverflowRequest {
  config::AiConfig config;
  std::optional<std::string> preferred_profile;
  std::string system_prompt;
  std::string agent_id;
  provider::ProviderTransport transport = provider::default_provider_transport();
};

// The last step of the escalation: everything before the current user turn (and the plain reply
// before it) is dropped and archived with a summary chunk, the list starts with the summary
// message when the rolling summary is not blank, the user is told and the dropped messages are
// distilled. False, with the list unchanged, when nothing can be dropped.
bool collapse_to_summary(Session& session);

// Escalation after the ordinary retries (see above); the first answer, the first error that is
// no overflow, or the final context-length error.
provider::FailoverResult escalate_context_overflow(Session& session, const OverflowRequest& request);

// A reply read to its end and the profile that served it.
struct StreamedReply {
  provider::StreamCollector reply;
  std::string profile_id;
};
using ReplyAttempt = std::function<std::expected<StreamedReply, provider::ApiError>(const AssembledContext&)>;

// Assembles the request and runs `attempt`; on a context-overflow error relieves and tries
// again as the ladder says, then escalates. An answer of the escalation is handed back as a read
// reply (its events also go to `sink`).
std::expected<StreamedReply, provider::ApiError> request_with_context_retry(Session& session, const TurnRequest& request,
                                                                           std::string_view agent_id, const TurnSink& sink,
                                                                           const provider::ProviderTransport& transport,
                                                                           const ReplyAttempt& attempt);

}  // namespace zelt::session
