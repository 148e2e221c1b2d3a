#include "ai/session/delegation/round/subagent_request.hpp"

#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "ai/tool_catalog/execute/offered_tools.hpp"
#include "ai/tool_catalog/registry/sub_agent_policy.hpp"
#include "ai/tool_catalog/registry/tool_def_lists.hpp"
#include "ai/tool_catalog/registry/tool_offering_filters.hpp"
#include "ai/tool_catalog/registry/turn_context.hpp"
#include "task-governor/governor.hpp"

namespace zelt::delegation {
namespace {

using Clock = std::chrono::steady_clock;

// Everything a worker needs, owned by the worker.
struct WorkerPayload {
  config::AiConfig settings;
  std::string agent_id;
  std::string system_prompt;
  session::History messages;
  std::optional<std::vector<std::string>> allowed_tools;
  std::optional<std::string> model;
  SharedControlBlock stop;
  bool background = false;
  SubagentCompletion complete;
  std::shared_ptr<SubagentWorkerChannel> result;
};

// Closes the worker's channel on every way out, so a worker that ends without sending is seen as
// gone instead of being waited for.
struct CloseOnExit {
  std::shared_ptr<SubagentWorkerChannel> channel;
  ~CloseOnExit() { channel->close(); }
};

bool stopped(const SharedControlBlock& stop) { return stop && stop_requested(*stop); }

RoundModelReply to_round_reply(provider::FailoverAnswer answer) {
  RoundModelReply reply;
  reply.text = std::move(answer.result.content);
  reply.tool_calls = std::move(answer.result.tool_calls);
  reply.reasoning = std::move(answer.result.reasoning_content);
  reply.usage = answer.result.usage;
  reply.api_id = std::move(answer.profile_id);
  return reply;
}

SubagentRequestResult worker_result(const WorkerPayload& payload) {
  if (stopped(payload.stop)) return std::unexpected(std::string(kRequestCancelledText));
  // The worker answers for the sub-agent: its turn context names the agent, so the tool lists
  // and checks on this thread see that agent (the previous context comes back on return).
  auto context = std::make_shared<tools::TurnContext>();
  context->agent_id = payload.agent_id;
  tools::ScopedTurnContext turn(std::move(context));
  auto tools_list = offered_subagent_tools(payload.settings, payload.agent_id, payload.allowed_tools);
  if (!tools_list) return std::unexpected(std::move(tools_list.error()));
  const std::optional<std::string_view> model =
      payload.model ? std::optional<std::string_view>(*payload.model) : std::nullopt;
  auto answer = payload.complete(payload.settings, payload.agent_id, payload.system_prompt, payload.messages,
                                 *tools_list, model);
  if (!answer) return std::unexpected(provider::fmt_api_error(answer.error()));
  return to_round_reply(std::move(*answer));
}

void subagent_request_worker(WorkerPayload payload) {
  CloseOnExit closing{payload.result};
  // The background mark does not cross threads by itself: the worker carries its starter's, so
  // a background delegation's model call waits for a background provider slot.
  const governor::BackgroundMarkScope mark(payload.background);
  try {
    payload.result->send(worker_result(payload));
  } catch (...) {
    // A worker that fails without an answer sends nothing; its closed channel tells the request.
  }
}

SubagentCompletion default_completion(provider::ProviderTransport transport) {
  return [transport = std::move(transport)](const config::AiConfig& settings, std::string_view agent_id,
                                            std::string_view system_prompt,
                                            std::span<const chat::ChatMessage> messages, const nlohmann::json& tools,
                                            std::optional<std::string_view> model) {
    // The round held the request to the window before it was sent, by the rule of the
    // session's own turn (the delegation pauses rather than be refused).
    return provider::complete_with_profile_override(settings, agent_id, system_prompt, messages, nullptr,
                                                    provider::ToolUse::On, model, &tools, transport,
                                                    provider::WindowCheck::ByCaller);
  };
}

bool calling_thread_in_background(const SubagentRequestOptions& options) {
  return options.in_background_task ? options.in_background_task() : governor::in_background_task();
}

}  // namespace

std::expected<nlohmann::json, std::string> subagent_tool_definitions(
    const config::AiConfig& settings, std::string_view agent_id,
    const std::optional<std::vector<std::string>>& allowed) {
  auto list = tools::sub_agent_tool_defs(settings);
  if (!list) return list;
  if (const auto found = settings.task.agent_capabilities.find(std::string(agent_id));
      found != settings.task.agent_capabilities.end())
    tools::filter_tool_defs_for_agent(*list, found->second, settings);
  if (allowed) tools::keep_delegation_tools(*list, *allowed);
  return list;
}

std::expected<nlohmann::json, std::string> offered_subagent_tools(
    const config::AiConfig& settings, std::string_view agent_id,
    const std::optional<std::vector<std::string>>& allowed) {
  auto list = subagent_tool_definitions(settings, agent_id, allowed);
  if (list) tools::keep_tools_with_bodies(*list);
  return list;
}

SubagentRequestResult run_subagent_request(const config::AiConfig& settings, std::string_view agent_id,
                                           std::string_view system_prompt, const session::History& messages,
                                           const SharedControlBlock& stop,
                                           const std::optional<std::vector<std::string>>& allowed_tools,
                                           const std::optional<std::string>& model,
                                           const SubagentRequestOptions& options) {
  if (stopped(stop)) return std::unexpected(std::string(kRequestCancelledText));
  const auto now = [&] { return options.now ? options.now() : Clock::now(); };
  const bool background = calling_thread_in_background(options);

  auto channel = std::make_shared<SubagentWorkerChannel>();
  WorkerPayload payload{settings,
                        std::string(agent_id),
                        std::string(system_prompt),
                        messages,
                        allowed_tools,
                        model,
                        stop,
                        background,
                        options.complete ? options.complete : default_completion(options.transport),
                        channel};
  try {
    std::thread(subagent_request_worker, std::move(payload)).detach();
  } catch (const std::system_error&) {
    // No worker: the round ends this delegation as it would after a failed model call.
    return std::unexpected(std::string(kRequestWorkerNotStartedText));
  }

  const std::uint64_t timeout_secs = background ? settings.task.delegation.background_api_timeout_secs
                                                : settings.task.delegation.api_timeout_secs;
  const std::optional<Clock::time_point> deadline =
      timeout_secs == 0 ? std::nullopt : std::optional(now() + std::chrono::seconds(timeout_secs));
  for (;;) {
    if (stopped(stop)) return std::unexpected(std::string(kRequestCancelledText));
    if (deadline && now() >= *deadline)
      return std::unexpected(fmt::format(fmt::runtime(kRequestTimeoutText), timeout_secs));
    auto received = options.receive ? options.receive(*channel, options.poll) : channel->receive_for(options.poll);
    if (received) return std::move(*received);
    if (received.error() == base::ReceiveError::Closed)
      return std::unexpected(std::string(kRequestWorkerLostText));
  }
}

void subagent_request_job(SubagentRequestJob job) {
  const SubagentRequestJob owned = std::move(job);
  auto result = run_subagent_request(owned.settings, owned.item.agent_id, owned.item.system_prompt,
                                     *owned.item.messages, owned.item.control, owned.item.allowed_tools,
                                     owned.item.model, owned.options);
  RoundReply reply{owned.item.key, {}};
  if (result)
    reply.outcome = std::move(*result);
  else
    reply.outcome = std::move(result.error());
  // A round that stopped listening closed its channel: the send is dropped.
  if (owned.results) owned.results->send(std::move(reply));
}

}  // namespace zelt::delegation
