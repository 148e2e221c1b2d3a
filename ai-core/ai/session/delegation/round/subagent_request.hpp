// One model request of a sub-agent: the tool definitions it is offered, the request itself (run
// on a detached worker thread that owns copies of everything it needs, waited for with a
// deadline and the delegation's stop flag), and the body of a round's request job that sends the
// outcome back to the round.
//
// Threads: `subagent_request_job` runs on a job thread of the round; `run_subagent_request`
// blocks its calling thread and starts one worker per request. A worker may outlive the request
// that gave up on it (stop or time-out): it holds only its own copies, the shared stop flag and
// its own result channel, never the session.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/config/ai_config.hpp"
#include "ai/provider/failover.hpp"
#include "ai/session/delegation/records.hpp"
#include "base/channel.hpp"

namespace zelt::delegation {

// The texts that end a request; Chinese in both prompt languages.
inline constexpr std::string_view kRequestCancelledText = "委派已取消";
inline constexpr std::string_view kRequestTimeoutText = "委派 API 超时（{} 秒），已终止本轮";
inline constexpr std::string_view kRequestWorkerLostText = "委派 API 线程异常退出";
inline constexpr std::string_view kRequestWorkerNotStartedText = "委派 API 线程无法启动";

// The completion of one request, or the error text that ends it.
using SubagentRequestResult = std::expected<RoundModelReply, std::string>;
using SubagentWorkerChannel = base::Channel<SubagentRequestResult>;

// The blocking completion a worker runs: the settings copy, the agent, the system prompt, the
// messages, the offered tools and the API profile to prefer.
using SubagentCompletion = std::function<provider::FailoverResult(
    const config::AiConfig& settings, std::string_view agent_id, std::string_view system_prompt,
    std::span<const chat::ChatMessage> messages, const nlohmann::json& tools, std::optional<std::string_view> model)>;

// What a request waits with and calls; every member left empty takes the real thing. Tests put in
// a clock and a receive that advance time without sleeping, or a completion of their own.
struct SubagentRequestOptions {
  // How long one wait for the worker's result lasts; the stop flag and the deadline are checked
  // between waits.
  std::chrono::milliseconds poll{std::chrono::seconds(5)};
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<std::expected<SubagentRequestResult, base::ReceiveError>(SubagentWorkerChannel&,
                                                                         std::chrono::milliseconds)>
      receive;
  // Whether the calling thread does background task work (the task governor's mark when empty).
  std::function<bool()> in_background_task;
  // The worker's completion: complete_with_profile_override() over `transport` when empty.
  SubagentCompletion complete;
  provider::ProviderTransport transport = provider::default_provider_transport();
};

// The tools offered to the sub-agent `agent_id`: the sub-agent list of the settings' tier and
// language less what the sub-agent policy withholds, trimmed by the agent's capability record
// when the settings hold one, then, with `allowed`, to the allowed names and the tools every role
// keeps (order unchanged). The list builder's error unchanged.
std::expected<nlohmann::json, std::string> subagent_tool_definitions(
    const config::AiConfig& settings, std::string_view agent_id,
    const std::optional<std::vector<std::string>>& allowed);

// What a sub-agent's request offers it: subagent_tool_definitions less the tools whose bodies are
// not in this build. The list a round sends and the one its size estimate counts.
std::expected<nlohmann::json, std::string> offered_subagent_tools(
    const config::AiConfig& settings, std::string_view agent_id,
    const std::optional<std::vector<std::string>>& allowed);

// Runs one request for the sub-agent and blocks until it has an answer: "委派已取消" once the stop
// flag is seen (before any worker starts when it is already set), the time-out text once the
// deadline (`background_api_timeout_secs` on a background-task thread, else `api_timeout_secs`;
// 0: none) has passed, "委派 API 线程异常退出" when the worker ended without a result, else the
// worker's result. The settings are copied unchanged for the worker.
SubagentRequestResult run_subagent_request(const config::AiConfig& settings, std::string_view agent_id,
                                           std::string_view system_prompt, const session::History& messages,
                                           const SharedControlBlock& stop,
                                           const std::optional<std::vector<std::string>>& allowed_tools,
                                           const std::optional<std::string>& model,
                                           const SubagentRequestOptions& options = {});

// One job of a round: the settings of the sub-agent's session, the round's item and where the
// outcome goes.
struct SubagentRequestJob {
  config::AiConfig settings;
  std::shared_ptr<base::Channel<RoundReply>> results;
  RoundItem item;
  SubagentRequestOptions options;
};

// The body of a job thread: runs the request and sends exactly one (key, result) reply; a send
// after the round stopped listening is dropped. Releases the job's fields when it returns.
void subagent_request_job(SubagentRequestJob job);

}  // namespace zelt::delegation
