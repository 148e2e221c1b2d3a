// The failover layer: every model request of the system passes through here, and nothing else
// calls the wire clients. It decides which API profiles may serve a request and in which order,
// calls the client of each profile's wire API, and when a profile fails with an error another
// profile could avoid (network, rate limit, context overflow) tries the next one. It feeds the
// provider health breaker after every attempt of a chain and uses the response cache for session
// requests.
//
// One blocking call on one profile (`complete_with_profile`) underlies everything; over the chain
// of candidate profiles there are the blocking forms (`complete_with_failover*`, which fall over
// from profile to profile) and the streaming forms (`stream_with_failover*`, served by the first
// candidate: a streaming client always starts and reports later failures inside the stream). A
// stream tells the breaker how its profile did once something arrives: success with the first
// event, failure with an `Error` event.
//
// All forms run on the caller's thread, which also waits between candidates (0.5 s after a network
// error, at most 5 s after a rate limit; the gateway forms never wait). The configuration is a
// snapshot owned by the caller and only read. Log targets: "ai.api", "ai.cost", "ai.provider".
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ai/provider_error/api_error.hpp"
#include "ai/provider/call_model.hpp"
#include "ai/provider/chat_message.hpp"
#include "ai/provider/openai/openai_request.hpp"
#include "ai/provider/provider_settings.hpp"
#include "ai/provider/provider_transport.hpp"
#include "ai/provider/token_estimate.hpp"

namespace zelt::config {
struct AiConfig;
}

namespace zelt::provider {

// The key under which the response cache files an answer.
struct ResponseCacheKey {
  std::string system_prompt;
  std::vector<ChatMessage> key_messages;
  ToolUse tools = ToolUse::Off;
  std::string profile_id;
  std::string model;
};

// Services the layer takes from the layers above it (message pipeline, conversation memory, secret
// guard, agent profiles). Each is installed once at start-up; until then the stand-in in brackets
// applies.
struct FailoverServices {
  // The list sent to a provider: history sanitised, parts meant only for the user interface
  // dropped. [a copy, repaired by the provider services' `sanitize_history` when installed]
  std::function<std::vector<ChatMessage>(std::span<const ChatMessage>)> prepare_request_messages;
  // The token estimate of a message list. [the text estimate of every content, tool-call name and
  // argument text, summed]
  std::function<std::uint64_t(std::span<const ChatMessage>)> estimate_tokens;
  // A stored answer for exactly this key. [none]
  std::function<std::optional<CompletionResult>(const config::AiConfig&, const ResponseCacheKey&)>
      lookup_cached_response;
  // Files an answer under the key (the cache decides whether it keeps it). [nothing]
  std::function<void(const config::AiConfig&, const ResponseCacheKey&, const CompletionResult&)>
      store_cached_response;
  // The system prompt with registered secrets replaced, inside the secret-guard scope "系统提示";
  // called only when the configuration's secret guard is on. [unchanged]
  std::function<std::string(std::string_view prompt, const config::AiConfig&)>
      redact_system_prompt;
  // The profile of the agent's own gateway for an agent id, when the configuration sends agents
  // through it. [none]
  std::function<std::optional<ApiProfile>(const config::AiConfig&, std::string_view agent_id)>
      agent_gateway_profile;
};

// Replaces the installed services; members left empty keep their stand-ins.
void install_failover_services(FailoverServices services);

// Changes some members of the installed services and keeps the others, for layers that each
// install their own part at start-up.
void update_failover_services(const std::function<void(FailoverServices&)>& change);

struct RequestComposition {
  std::uint64_t system = 0;
  std::uint64_t tools = 0;
  std::uint64_t messages = 0;
  std::uint64_t total() const { return system + tools + messages; }
  bool operator==(const RequestComposition&) const = default;
};

// Estimates the three parts of a request (`tools` nullable: no list, 0) and writes
// "请求构成估算: system≈{} tools≈{} messages≈{} 合计≈{}" (INFO, "ai.cost").
RequestComposition estimate_request_composition(std::string_view system_prompt,
                                                std::span<const ChatMessage> messages,
                                                const nlohmann::json* tools);

// Refuses a request that clearly does not fit a small context window: the window is the
// profile's `context_window_tokens`, else the model's known window, else 65536; only a window of
// at most 16384 is checked, against 1.2 × the window. The `ContextOverflow` error suggests a size
// (the smallest multiple of 8192 not below twice the estimate) for local-looking addresses.
std::expected<void, ApiError> check_context_window(const ApiProfile& profile,
                                                   std::string_view system_prompt,
                                                   std::span<const ChatMessage> messages,
                                                   const nlohmann::json* tools);

// Enabled, not over budget, address and model not blank, and a key unless the endpoint is Local.
bool is_usable_profile(const ApiProfile& profile);

// The usable profiles: in Auto mode all, by ascending `priority` (ties in configuration order);
// in Manual mode only the `active_api_id` profile when it is usable.
std::vector<const ApiProfile*> usable_api_profiles(const config::AiConfig& config);

// The chain of a session request: a usable preferred profile first (alone in Manual mode), else
// with a warning the usual order; then the profiles that are not cooling down (all of them when
// every one is). Pointers into `config`.
std::vector<const ApiProfile*> api_failover_candidates(const config::AiConfig& config,
                                                       std::optional<std::string_view> preferred);

// Who judges a request against the context window: check_context_window before it is sent, or
// its caller, which has already held it to the window by the rule of a session's own turn (a
// sub-agent's request, whose delegation pauses instead), so that it goes out as the turn's does.
enum class WindowCheck { BeforeSending, ByCaller };

// One request on one profile: prepares the history for it, redacts the system prompt when the
// secret guard is on, checks the context window unless the caller did (nothing is sent when that
// fails), takes a provider slot for background work and calls the client of the profile's wire
// API. `tools_list` (nullable, borrowed) is the request's own tool definitions; only the
// OpenAI-compatible client sends it. No failover, no breaker.
std::expected<CompletionResult, ApiError> complete_with_profile(
    const ApiProfile& profile, const config::AiConfig& config, std::string_view system_prompt,
    std::span<const ChatMessage> messages, ToolUse tools, const nlohmann::json* tools_list,
    const ProviderTransport& transport = default_provider_transport(),
    WindowCheck window_check = WindowCheck::BeforeSending);

// An answer and the `id` of the profile that gave it.
struct FailoverAnswer {
  CompletionResult result;
  std::string profile_id;
};

using FailoverResult = std::expected<FailoverAnswer, ApiError>;

// The session form: the chain of `api_failover_candidates`, the response cache looked up before
// and written after each call under `key_messages` (nullable: the prepared messages). Without
// candidates: `Config` "无可用 API：请在初始化中添加并启用至少一个 API". A stopping error returns at
// once; when every candidate failed, the last error.
FailoverResult complete_with_failover(
    const config::AiConfig& config, std::optional<std::string_view> preferred,
    std::string_view system_prompt, std::span<const ChatMessage> messages,
    const std::vector<ChatMessage>* key_messages, ToolUse tools,
    const ProviderTransport& transport = default_provider_transport());

// The session form with no preferred profile: the configuration's failover order alone picks the
// profile that answers. For callers that have no profile of their own (the secondmate job prompt).
FailoverResult complete_with_default_profile(
    const config::AiConfig& config, std::string_view system_prompt, std::span<const ChatMessage> messages,
    const std::vector<ChatMessage>* key_messages, ToolUse tools,
    const ProviderTransport& transport = default_provider_transport());

// The agent-tools form: usable profiles not cooling down, `tools_list` passed to every call, no
// cache.
FailoverResult complete_with_failover_tools(
    const config::AiConfig& config, std::string_view system_prompt,
    std::span<const ChatMessage> messages, ToolUse tools, const nlohmann::json* tools_list,
    const ProviderTransport& transport = default_provider_transport(),
    WindowCheck window_check = WindowCheck::BeforeSending);

// The gateway form: as the agent-tools form, without pauses between candidates; an empty tools
// array counts as none and turns tools off. Without candidates: `Config`
// "无可用 API：请在 zelt-agent 中配置 API".
FailoverResult complete_with_failover_gateway(
    const config::AiConfig& config, std::string_view system_prompt,
    std::span<const ChatMessage> messages, ToolUse tools, const nlohmann::json* tools_list,
    const ProviderTransport& transport = default_provider_transport());

// A stream and the `id` of the profile that serves it.
struct FailoverStream {
  CompletionStream stream;
  std::string profile_id;
};

// The session streaming form: the first candidate serves. A cached answer is replayed as events
// (only `Error` "已取消" when `cancel` is already set); otherwise the client's stream is forwarded
// unchanged by a detached recorder thread, which files the finished answer in the response cache
// unless an `Error` passed. A request that is not replayed is held to the context window as the
// blocking forms hold it (the `ContextOverflow` error, nothing sent). Without candidates:
// `Config` "无可用 API".
std::expected<FailoverStream, ApiError> stream_with_failover(
    const config::AiConfig& config, std::optional<std::string_view> preferred,
    std::string_view system_prompt, std::span<const ChatMessage> messages,
    const std::vector<ChatMessage>* key_messages, ToolUse tools, CancelFlag cancel,
    const ProviderTransport& transport = default_provider_transport());

// The gateway streaming form: usable profiles not cooling down, the first serves; no cache, no
// composition line. Without candidates: `Config` "无可用 API：请在 zelt-agent 中配置 API".
std::expected<FailoverStream, ApiError> stream_with_failover_gateway(
    const config::AiConfig& config, std::string_view system_prompt,
    std::span<const ChatMessage> messages, ToolUse tools, const nlohmann::json* tools_list,
    CancelFlag cancel, const ProviderTransport& transport = default_provider_transport());

// A request on behalf of the agent `agent_id`: an explicit usable profile, else the agent's own
// gateway, else the agent's bound profile (its `agent_api_bindings` entry, else its profile's API
// profile id), each without failover; else the session chain. With a `tools_list` the bindings
// map is skipped, no warning names a missing bound profile, and the fallback is the agent-tools
// chain.
FailoverResult complete_with_profile_override(
    const config::AiConfig& config, std::string_view agent_id, std::string_view system_prompt,
    std::span<const ChatMessage> messages, const std::vector<ChatMessage>* key_messages,
    ToolUse tools, std::optional<std::string_view> profile_id,
    const nlohmann::json* tools_list = nullptr,
    const ProviderTransport& transport = default_provider_transport(),
    WindowCheck window_check = WindowCheck::BeforeSending);

// A summary of old conversation parts: the usable `summarize_profile` without failover, else the
// session chain without tools.
FailoverResult complete_with_summary_profile(
    const config::AiConfig& config, std::string_view system_prompt,
    std::span<const ChatMessage> messages,
    const ProviderTransport& transport = default_provider_transport());

// The settings pages' profile test: the message shown to the user and the reply's usage.
struct ApiProbeResult {
  std::string message;
  TokenUsage usage;
};

// Asks the profile for "OK"; a local server (local-looking http(s) address) is also asked for its
// real context window ("/props", 5 s), which is noted in the message. Errors of the request come
// back unchanged; a failed probe is not reported.
std::expected<ApiProbeResult, ApiError> test_api_profile(
    const ApiProfile& profile, const config::AiConfig& config,
    const ProviderTransport& transport = default_provider_transport());

// `test_api_profile` on the usable active profile, else the first usable one; "无可用 API" when
// there is none; an `ApiError` as its display text.
std::expected<ApiProbeResult, std::string> test_active_api_profile(
    const config::AiConfig& config,
    const ProviderTransport& transport = default_provider_transport());

}  // namespace zelt::provider
